// SPDX-License-Identifier: GPL-3.0-or-later
#include "bus/session_bus.h"

namespace kestrand {

// Opens a session bus connection step by step and gives it to the caller only once it is usable.
// The address is resolved before sd-bus is touched, then the bus object is configured, started and
// waited for; the first step that fails ends the sequence with its own BusFailure.
std::expected<BusPtr, BusFailure> connect_session_bus(const BusEnvironment& env) {
  const auto address = resolve_session_bus_address(env);
  if (!address) return std::unexpected(BusFailure{BusCondition::unusable_address, address.error()});

  const auto failed = [](int r) {
    return std::unexpected(BusFailure{BusCondition::bus_error, bus_error_description(r)});
  };
  sd_bus* raw = nullptr;
  if (int r = sd_bus_new(&raw); r < 0) return failed(r);
  // The owner takes the object at once, so the early returns below do not leak it.
  BusPtr bus(raw);
  if (int r = sd_bus_set_address(bus.get(), address->c_str()); r < 0) return failed(r);
  // Must be set before the start: it makes sd-bus say Hello, as a bus daemon expects of its
  // clients.
  if (int r = sd_bus_set_bus_client(bus.get(), 1); r < 0) return failed(r);
  if (int r = sd_bus_start(bus.get()); r < 0) return failed(r);
  const char* unique_name = nullptr;
  // The name itself is not used. Asking for it waits until Hello is answered, so a failure after
  // the start shows here.
  if (int r = sd_bus_get_unique_name(bus.get(), &unique_name); r < 0) return failed(r);
  return bus;
}

}  // namespace kestrand
