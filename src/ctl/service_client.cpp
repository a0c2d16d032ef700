/*
 * Opens the session bus, fetches the counts over it and writes bytes to standard output;
 * connecting and writing print their own failures, while fetch_counts hands its line back for the
 * caller to print.
 */
#include "ctl/service_client.h"

#include <cstdio>
#include <string_view>

#include "bus/counts_client.h"
#include "bus/session_bus.h"

namespace kestrand::ctl {

BusPtr connect_or_report() {
  auto bus = connect_session_bus(current_bus_environment());
  if (bus) return std::move(*bus);
  std::fprintf(stderr, "kestrandctl: cannot use the session bus: %s\n",
               bus.error().description.c_str());
  return nullptr;
}

std::expected<CountsMap, std::string> fetch_counts(sd_bus* bus) {
  auto counts = call_get_counts(bus);
  if (counts) return std::move(*counts);
  if (counts.error().service_absent)
    return std::unexpected("kestrandctl: kestrand is not running on the session bus");
  return std::unexpected("kestrandctl: GetCounts failed: " + counts.error().description);
}

bool write_or_report(std::string_view bytes) {
  // The flush belongs to the test: a short text may only reach stdio's buffer, so a full disk
  // shows at fflush.
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
      std::fflush(stdout) == 0)
    return true;
  std::perror("kestrandctl: standard output");
  return false;
}

}  // namespace kestrand::ctl
