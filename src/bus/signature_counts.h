// SignatureCounts: the exported object of the counts interface (bus/counts_interface.h). It only
// reads the shared table: GetCounts answers a copy of it, CountsUpdated announces a replacement.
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

  /// Answers a call whose path and interface the dispatcher has matched to this object: GetCounts
  /// (compared byte for byte, arguments ignored) or UnknownMethod "Unknown method '{}'".
  /// Runs on the strand that owns the connection. Return: the bytes of the reply it queued (an
  /// estimate, bus/write_queue.h), 0 when none could be.
  std::size_t call(sd_bus_message* call) const;

  /// Properties.Get and .Set on this interface: UnknownProperty "Unknown property '{}'".
  /// GetAll: an empty a{sv}. Same thread and return as call().
  std::size_t get_property(sd_bus_message* call, std::string_view property) const;
  std::size_t set_property(sd_bus_message* call, std::string_view property) const;
  std::size_t get_all_properties(sd_bus_message* call) const;

  /// Writes the interface's introspection element, seven lines at `indent`, +2, +4 spaces.
  static void write_introspection(std::string& out, int indent);

  /// Replies to `call` with a copy of the current table. Takes the read lock of the counts only
  /// while copying. A table that D-Bus cannot carry (the watch loop never installs one: see
  /// bus/sendable_counts.h) is answered with org.freedesktop.DBus.Error.Failed saying why; a reply
  /// that cannot be built for want of memory or cannot be sent stays unsent, silently. Throws
  /// std::bad_alloc when the copy finds no memory (the dispatcher leaves that call unanswered).
  /// Return: as call().
  std::size_t get_counts(sd_bus_message* call) const;

  /// Emits CountsUpdated (no destination, no arguments) from `context`, the place where this
  /// object is exported. Must run where the connection may be used (its strand). Return: the bytes
  /// queued; error = the bus's description of why it was not sent.
  std::expected<std::size_t, std::string> counts_updated(const SignalContext& context) const;

 private:
  SharedCounts counts_;
};

}  // namespace kestrand
