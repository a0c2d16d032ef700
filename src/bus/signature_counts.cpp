// SPDX-License-Identifier: GPL-3.0-or-later
#include "bus/signature_counts.h"

#include <cerrno>
#include <optional>

#include "bus/bus_handles.h"
#include "bus/counts_interface.h"
#include "bus/error_reply.h"
#include "bus/sendable_counts.h"
#include "bus/write_queue.h"

namespace kestrand {

namespace {

// Why the table cannot be sent when `candidate`, one of its names, breaks the D-Bus string rule.
std::string cannot_send(std::string_view candidate) {
  return "The table cannot be sent: " + check_bus_string(candidate).error();
}

// Return: the bytes of the array; error = why the table cannot go into a D-Bus message, or
// nothing when sd-bus found no memory to build it. Each entry goes in through sd-bus's basic
// calls: a reply then costs about a third fewer instructions than with sd_bus_message_append,
// which reads its format string anew for every entry.
std::expected<std::size_t, std::optional<std::string>> append_counts(sd_bus_message* reply,
                                                                     const CountsCopy& counts) {
  CountsArraySize size;
  int r = sd_bus_message_open_container(reply, 'a', kCountsEntryType);
  for (auto it = counts.begin(); r >= 0 && it != counts.end(); ++it) {
    const auto& [candidate, count] = *it;
    // sd-bus reads a C string (the copy ends each candidate with a NUL byte): a NUL inside would
    // cut the name short without a word.
    if (candidate.find('\0') != std::string_view::npos)
      return std::unexpected(cannot_send(candidate));
    const CountsMap::mapped_type value = count;
    size.add(candidate);
    r = sd_bus_message_open_container(reply, 'e', kCountsEntryContents);
    if (r >= 0) r = sd_bus_message_append_basic(reply, kCandidateTypeCode, candidate.data());
    if (r >= 0) r = sd_bus_message_append_basic(reply, kCountTypeCode, &value);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    // sd-bus checks the rest of the string rule itself; we only say why in the rule's words.
    if (r == -EINVAL && !check_bus_string(candidate))
      return std::unexpected(cannot_send(candidate));
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r == -ENOMEM) return std::unexpected(std::nullopt);
  if (r < 0) return std::unexpected("The table cannot be sent: " + bus_error_description(r));
  return size.bytes();
}

}  // namespace

std::size_t SignatureCounts::get_property(sd_bus_message* call, std::string_view property) const {
  return reply_unknown_property(call, property);
}

std::size_t SignatureCounts::set_property(sd_bus_message* call, std::string_view property) const {
  return get_property(call, property);
}

std::size_t SignatureCounts::get_all_properties(sd_bus_message* call) const {
  return queued_reply_bytes(sd_bus_reply_method_return(call, "a{sv}", 0));
}

std::size_t SignatureCounts::get_counts(sd_bus_message* call) const {
  const CountsCopy copy = counts_.copy();
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_return(call, &raw) < 0) return 0;
  BusMessagePtr reply(raw);
  const auto appended = append_counts(reply.get(), copy);
  // A reply that cannot be built for want of memory stays unsent, as one that cannot be sent.
  if (!appended && !appended.error()) return 0;
  if (!appended) return reply_error(call, SD_BUS_ERROR_FAILED, *appended.error());
  return queued_reply_bytes(sd_bus_send(nullptr, reply.get(), nullptr), *appended);
}

std::expected<std::size_t, std::string> SignatureCounts::counts_updated(
    const SignalContext& context) const {
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_signal(context.bus, &raw, context.path.c_str(), kCountsInterface,
                                    kCountsUpdated.name);
  if (r < 0) return std::unexpected(bus_error_description(r));
  BusMessagePtr signal(raw);
  r = sd_bus_send(context.bus, signal.get(), nullptr);
  if (r < 0) return std::unexpected(bus_error_description(r));
  return queued_reply_bytes(r);
}

}  // namespace kestrand
