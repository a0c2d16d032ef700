// SPDX-License-Identifier: GPL-3.0-or-later
// Owning handles for the sd-bus objects we hold: each releases its reference when it goes away.
#pragma once

#include <systemd/sd-bus.h>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

namespace kestrand {

struct BusDeleter {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct BusMessageDeleter {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct BusSlotDeleter {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;
using BusMessagePtr = std::unique_ptr<sd_bus_message, BusMessageDeleter>;
using BusSlotPtr = std::unique_ptr<sd_bus_slot, BusSlotDeleter>;

/// An sd_bus_error that frees itself.
class BusError {
 public:
  BusError() = default;
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  ~BusError() { sd_bus_error_free(&error_); }
  sd_bus_error* get() { return &error_; }
  const sd_bus_error* get() const { return &error_; }
  bool is_set() const { return sd_bus_error_is_set(&error_); }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

/// The description of a failed sd-bus call: the D-Bus error's message when there is one, else the
/// text of the errno that sd-bus returned (as a negative number).
inline std::string bus_error_description(int negative_errno, const sd_bus_error* error = nullptr) {
  if (error && sd_bus_error_is_set(error) && error->message) return error->message;
  if (error && sd_bus_error_is_set(error)) return error->name;
  return std::generic_category().message(-negative_errno);
}

}  // namespace kestrand
