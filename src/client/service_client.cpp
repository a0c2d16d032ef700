// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/service_client.h"

#include "bus/counts_interface.h"
#include "client/counts_client.h"
#include "client/messages.h"
#include "client/service_reply.h"

namespace kestrand::client {

// Wraps the sd-bus calls a front end makes to get the table and follow who owns the service's
// name, turning errors into text to show. A client subscribes to owner changes, passes each signal
// to new_owner, and can ask name_owner for the present state. An absent owner is a normal result
// there, not an error.
std::expected<CountsMap, std::string> fetch_counts(sd_bus* bus) {
  auto counts = call_get_counts(bus);
  if (counts) return std::move(*counts);
  return std::unexpected(failure_text(counts.error()));
}

std::expected<BusSlotPtr, std::string> subscribe_owner_changes(sd_bus* bus,
                                                               sd_bus_message_handler_t callback,
                                                               void* userdata) {
  // arg0 makes the bus filter by name; without it the callback would run for every connection that
  // joins or leaves the bus.
  const std::string rule =
      std::string(
          "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
          "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
      kBusName + "'";
  sd_bus_slot* slot = nullptr;
  const int r = sd_bus_add_match(bus, &slot, rule.c_str(), callback, userdata);
  if (r < 0) return std::unexpected(bus_error_description(r));
  // The match lasts as long as the slot, so the caller must hold on to it and keep `userdata`
  // valid meanwhile.
  return BusSlotPtr(slot);
}

std::expected<std::optional<std::string>, std::string> name_owner(sd_bus* bus,
                                                                  std::uint64_t timeout_usec) {
  BusError error;
  sd_bus_message* call_raw = nullptr;
  int r = sd_bus_message_new_method_call(bus, &call_raw, "org.freedesktop.DBus",
                                         "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "GetNameOwner");
  // Wrapped before `r` is tested, so the message is released on every path. Each later step runs
  // only if those before it succeeded, and the first failure reaches the check below.
  const BusMessagePtr call(call_raw);
  if (r >= 0) r = sd_bus_message_append(call.get(), "s", kBusName);
  sd_bus_message* raw = nullptr;
  if (r >= 0) r = sd_bus_call(bus, call.get(), timeout_usec, error.get(), &raw);
  const BusMessagePtr reply(raw);
  if (r < 0) {
    if (error.is_set() && says_absent(error.get()->name)) return std::nullopt;
    return std::unexpected(bus_error_description(r, error.get()));
  }
  const char* owner = nullptr;
  if (const int read = sd_bus_message_read(reply.get(), "s", &owner); read < 0)
    return std::unexpected(bus_error_description(read));
  // `owner` points into the reply, which is released on return, hence the copy.
  return std::string(owner);
}

std::optional<std::string> new_owner(sd_bus_message* name_owner_changed) {
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  // Reading advances the position in the message, so a second read of the same signal would not
  // find these fields again.
  if (sd_bus_message_read(name_owner_changed, "sss", &name, &old_owner, &new_owner) < 0)
    return std::nullopt;
  return std::string(new_owner);
}

}  // namespace kestrand::client
