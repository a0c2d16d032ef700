// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary text to our D-Bus address parse and checks that what it accepts survives a
// round trip through the canonical form unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bus/bus_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto entries = kestrand::parse_bus_address(text);
  if (!entries) return 0;
  const auto again = kestrand::parse_bus_address(kestrand::format_bus_address(*entries));
  if (!again || again->size() != entries->size()) std::abort();
  for (std::size_t i = 0; i < entries->size(); ++i) {
    if ((*again)[i].transport != (*entries)[i].transport ||
        (*again)[i].parameters != (*entries)[i].parameters)
      std::abort();
  }
  (void)kestrand::resolve_session_bus_address({std::string(text), std::nullopt, 0});
  return 0;
}
