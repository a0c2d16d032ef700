// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/counts_client.h"

#include <string_view>

#include "bus/counts_interface.h"

namespace kestrand::client {

// Talks to the counts service as a client: one function calls GetCounts and turns the reply into a
// map, the other registers a callback for the CountsUpdated signal. The call goes through
// creation, flags and sending while `r` stays non-negative, then failures are sorted into a
// ServiceFailure, and only a reply of the expected signature is read. Both work on a connection
// that the caller owns.
std::expected<CountsMap, ServiceFailure> call_get_counts(sd_bus* bus, bool activate) {
  BusError error;
  sd_bus_message* call_raw = nullptr;
  int r = sd_bus_message_new_method_call(bus, &call_raw, kBusName, kObjectPath, kCountsInterface,
                                         "GetCounts");
  const BusMessagePtr call(call_raw);
  if (r >= 0) r = sd_bus_message_set_auto_start(call.get(), activate ? 1 : 0);
  sd_bus_message* raw = nullptr;
  if (r >= 0) r = sd_bus_call(bus, call.get(), 0, error.get(), &raw);
  if (r < 0) {
    const std::string detail = bus_error_description(r, error.get());
    if (error.is_set()) return std::unexpected(failure_of_error(error.get()->name, detail));
    // sd-bus's own failures come as an errno: its own wait for the reply ran out, or the call
    // could not be made.
    return std::unexpected(ServiceFailure{
        r == -ETIMEDOUT ? ServiceProblem::no_answer : ServiceProblem::call_failed, detail});
  }
  BusMessagePtr reply(raw);
  const auto malformed = [](int code) {
    return std::unexpected(
        ServiceFailure{ServiceProblem::wrong_reply, bus_error_description(code)});
  };
  // Asks for the signature of the whole message, so extra arguments show as well. It is checked
  // before any reading, and null counts as an empty signature.
  const char* signature = sd_bus_message_get_signature(reply.get(), 1);
  if (!is_counts_reply(signature != nullptr ? signature : "")) return malformed(-EBADMSG);
  CountsMap counts;
  if (int e = sd_bus_message_enter_container(reply.get(), 'a', kCountsEntryType); e < 0)
    return malformed(e);
  const char* candidate = nullptr;
  std::uint32_t count = 0;
  int read;
  // A positive result is one entry read, 0 is the end of the array and a negative one is an error,
  // which is why `read` is looked at again after the loop. `candidate` points into the reply,
  // which stays alive throughout.
  while ((read = sd_bus_message_read(reply.get(), kCountsEntryType, &candidate, &count)) > 0)
    counts.insert_or_assign(candidate, count);
  if (read < 0) return malformed(read);
  return counts;
}

std::expected<BusSlotPtr, std::string> subscribe_counts_updated(sd_bus* bus,
                                                                sd_bus_message_handler_t callback,
                                                                void* userdata) {
  sd_bus_slot* slot = nullptr;
  // The null is the sender: the rule then matches the signal from any peer.
  const int r = sd_bus_match_signal(bus, &slot, nullptr, kObjectPath, kCountsInterface,
                                    "CountsUpdated", callback, userdata);
  if (r < 0) return std::unexpected(bus_error_description(r));
  // The subscription is tied to the slot, so the caller has to keep it for as long as the callback
  // should run.
  return BusSlotPtr(slot);
}

}  // namespace kestrand::client
