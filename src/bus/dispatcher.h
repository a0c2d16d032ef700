// The one hand-written handler of every method call that reaches the connection's objects
// (registered as a fallback on "/"): it checks the header, walks our object tree, answers the
// standard interfaces, and hands calls on an exported interface to its object.
#pragma once

#include <systemd/sd-bus.h>

namespace kestrand {

/// sd_bus_message_handler_t for sd_bus_add_fallback(bus, &slot, "/", dispatch_call, registry),
/// where `registry` is a `const ObjectRegistry*` that outlives the slot. Runs inside
/// sd_bus_process, on the strand that owns the connection. Replies with our exact error names and
/// texts and returns 1 for every call (a negative result would make sd-bus send its own error).
int dispatch_call(sd_bus_message* call, void* registry, sd_bus_error* error);

}  // namespace kestrand
