// The one hand-written handler of every method call that reaches the connection's objects
// (registered as a fallback on "/"): it checks the header, walks our object tree, answers the
// standard interfaces, and hands calls on an exported interface to its object.
#pragma once

#include <systemd/sd-bus.h>

#include <deque>
#include <exception>

#include "bus/bus_handles.h"
#include "bus/object_registry.h"
#include "bus/write_queue.h"

namespace kestrand {

/// What the handler works on: the connection's object tree, what waits to be written, the calls
/// read while that was full, and the exception that ended a call early (none may cross sd-bus's C
/// frames, so the handler keeps it here; whoever called sd_bus_process rethrows it).
struct DispatchState {
  ObjectRegistry registry;
  WriteQueue queue;
  std::deque<BusMessagePtr> parked;
  std::deque<BusMessagePtr> deferred;  // GetCounts calls of a long table, answered one at a time
  std::exception_ptr failure;
};

/// GetCounts calls of a long table put off at once, at most; the next are answered as they come.
inline constexpr std::size_t kMaxDeferredCalls = 64;

/// sd_bus_message_handler_t for sd_bus_add_fallback(bus, &slot, "/", dispatch_call, state),
/// where `state` is a `DispatchState*` that outlives the slot. Runs inside sd_bus_process, on the
/// strand that owns the connection. Replies with our exact error names and texts and returns 1
/// for every call (a negative result would make sd-bus send its own error). A call whose reply
/// cannot be built for want of memory (std::bad_alloc) is left unanswered, silently; one that
/// throws anything else is left unanswered and its exception is kept in `state->failure`. While
/// `state->queue` is full, a call is parked (up to the bound's count) or refused with
/// org.freedesktop.DBus.Error.LimitsExceeded.
int dispatch_call(sd_bus_message* call, void* state, sd_bus_error* error);

/// Answers the parked calls, oldest first, while the queue is not full. On the same strand; throws
/// what a handler throws, but std::bad_alloc (that call stays unanswered).
void answer_parked_calls(DispatchState& state);

/// Answers the oldest deferred GetCounts, unless the queue is full. A GetCounts on a long table
/// (SignatureCounts::long_reply) is deferred when it is dispatched, so that the calls read with it
/// (a Ping, a call of a short reply) need not wait behind its reply; the pump answers one, then
/// reads what came meanwhile. Return: whether it answered one. Same strand and throws.
bool answer_deferred_call(DispatchState& state);

}  // namespace kestrand
