// SPDX-License-Identifier: GPL-3.0-or-later
// SignatureCounts: the exported object of the counts interface, whose methods the interface's
// table names (bus/counts_interface.h). It only reads the shared table: GetCounts answers a copy
// of it, CountsUpdated announces a replacement.
#pragma once

#include <systemd/sd-bus.h>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "counts/shared_counts.h"

namespace kestrand {

/// Where an exported object sends its signals from: the connection and the object's path.
struct SignalContext {
  sd_bus* bus;
  std::string path;
};

class SignatureCounts {
 public:
  explicit SignatureCounts(SharedCounts counts) : counts_(std::move(counts)) {}

  /// Properties.Get and .Set on this interface: UnknownProperty "Unknown property '{}'".
  /// GetAll: an empty a{sv}. Same thread and return as the methods' handlers.
  std::size_t get_property(sd_bus_message* call, std::string_view property) const;
  std::size_t set_property(sd_bus_message* call, std::string_view property) const;
  std::size_t get_all_properties(sd_bus_message* call) const;

  /// GetCounts' handler (a MethodHandler, bus/counts_interface.h): replies to `call`, whatever its
  /// arguments, with a copy of the current table. Takes the read lock of the counts only
  /// while copying. A table that D-Bus cannot carry (the watch loop never installs one: see
  /// bus/sendable_counts.h) is answered with org.freedesktop.DBus.Error.Failed saying why; a reply
  /// that cannot be built for want of memory or cannot be sent stays unsent, silently. Throws
  /// std::bad_alloc when the copy finds no memory (the dispatcher leaves that call unanswered).
  std::size_t get_counts(sd_bus_message* call) const;

  /// Emits CountsUpdated (no destination, no arguments) from `context`, the place where this
  /// object is exported. Must run where the connection may be used (its strand). Return: the bytes
  /// queued. Error: the bus's description of why it was not sent.
  std::expected<std::size_t, std::string> counts_updated(const SignalContext& context) const;

 private:
  SharedCounts counts_;
};

}  // namespace kestrand
