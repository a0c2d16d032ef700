// SPDX-License-Identifier: GPL-3.0-or-later
// Client-side helpers for the bus tests: one call with its reply or error, and the a{su} table of
// a GetCounts reply.
#pragma once

#include <systemd/sd-bus.h>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "bus/bus_handles.h"

namespace kestrand::test {

struct CallResult {
  std::string error_name;  // empty on success
  std::string error_message;
  BusMessagePtr reply;
};

/// Calls `member` on the service; `interface` may be nullptr (no interface field). It waits 5 s
/// for the reply: the slowest measured took 0.32 s (2 cores running the normal and the sanitized
/// suites and the soaks at once).
inline CallResult call(sd_bus* bus, const char* path, const char* interface, const char* member,
                       const std::function<void(sd_bus_message*)>& arguments = {}) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus, &raw, "org.brevink.Quorvell", path, interface, member) <
      0)
    throw std::runtime_error("cannot build the call");
  BusMessagePtr message(raw);
  if (arguments) arguments(message.get());
  BusError error;
  sd_bus_message* reply = nullptr;
  CallResult result;
  if (sd_bus_call(bus, message.get(), 5'000'000, error.get(), &reply) < 0) {
    result.error_name = error.get()->name ? error.get()->name : "?";
    result.error_message = error.get()->message ? error.get()->message : "";
  }
  result.reply.reset(reply);
  return result;
}

/// The table of a GetCounts reply; throws when the body is not exactly one a{su}.
inline std::map<std::string, std::uint32_t> read_table(sd_bus_message* reply) {
  if (std::string(sd_bus_message_get_signature(reply, 1)) != "a{su}")
    throw std::runtime_error("reply signature is not a{su}");
  std::map<std::string, std::uint32_t> table;
  if (sd_bus_message_enter_container(reply, 'a', "{su}") < 0) throw std::runtime_error("no array");
  const char* key = nullptr;
  std::uint32_t value = 0;
  int r;
  while ((r = sd_bus_message_read(reply, "{su}", &key, &value)) > 0) table.emplace(key, value);
  if (r < 0) throw std::runtime_error("bad entry");
  sd_bus_message_exit_container(reply);
  return table;
}

inline std::map<std::string, std::uint32_t> get_counts(sd_bus* bus) {
  auto result = call(bus, "/org/brevink/Quorvell", "org.brevink.Quorvell", "GetCounts");
  if (!result.error_name.empty())
    throw std::runtime_error("GetCounts failed: " + result.error_name);
  return read_table(result.reply.get());
}

}  // namespace kestrand::test
