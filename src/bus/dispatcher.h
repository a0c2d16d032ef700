// SPDX-License-Identifier: GPL-3.0-or-later
// The one hand-written handler of every method call that reaches the connection's objects
// (registered as a fallback on "/"): it checks the header, walks our object tree, answers the
// standard interfaces, and hands a call on an exported interface to the handler that the
// interface's table names for its member (bus/counts_interface.h).
#pragma once

#include <systemd/sd-bus.h>

#include <deque>
#include <exception>

#include "bus/bus_handles.h"
#include "bus/object_registry.h"
#include "bus/write_queue.h"

namespace kestrand {

/// What the handler works on: the connection's object tree, what waits to be written, the calls
/// read while that was full, the calls put off for their long replies, and the exception that
/// ended a call early (none may cross sd-bus's C frames, so the handler keeps it here; whoever
/// called sd_bus_process rethrows it).
struct DispatchState {
  ObjectRegistry registry;
  WriteQueue queue;
  std::deque<BusMessagePtr> parked;
  std::deque<BusMessagePtr> deferred;  // answered in rounds
  std::exception_ptr failure;
};

/// Calls put off for their long replies (GetCounts) at once, at most; the next are answered as they
/// come, and so are calls with arguments. A few thousand callers that call and leave at once all
/// wait here, where their departure can be seen, in a few MiB of their headers.
inline constexpr std::size_t kMaxDeferredCalls = 4096;

/// What one round of deferred calls queues, at most (their replies' bytes, as the write
/// queue counts them; at least one reply): a millisecond or so of work, after which the pump
/// reads what came meanwhile. The real feed's reply takes 3 KiB.
inline constexpr std::size_t kRoundBytes = std::size_t{128} << 10;

/// The match rule of the bus's word that a connection has left (its unique name has no owner any
/// more): a NameOwnerChanged signal from the bus whose new owner is empty.
inline constexpr const char* kDepartureMatch =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg2=''";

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

/// Answers the deferred calls, oldest first, while the queue is not full, until one round's
/// kRoundBytes are queued. Every call of a method whose reply may be long (GetCounts: the
/// interface's table says which, bus/counts_interface.h) is deferred when it is dispatched (up to
/// kMaxDeferredCalls, without arguments), so that the calls read with it (a Ping, an
/// introspection) need not wait behind its reply, and so that a call whose caller has left by then
/// is never answered (forget_departed): the pump reads all that came, then answers one round.
/// Return: whether deferred calls remain that may be answered now (another round). Same strand and
/// throws.
bool answer_deferred_calls(DispatchState& state);

/// sd_bus_message_handler_t for sd_bus_add_match(bus, &slot, kDepartureMatch, forget_departed,
/// state), `state` as for dispatch_call: drops the deferred and parked calls of the connection
/// that has left, whose replies could only be thrown away by the bus. Same strand; returns 0.
int forget_departed(sd_bus_message* signal, void* state, sd_bus_error* error);

}  // namespace kestrand
