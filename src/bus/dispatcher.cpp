// SPDX-License-Identifier: GPL-3.0-or-later
#include "bus/dispatcher.h"

#include <new>
#include <string>
#include <string_view>

#include "bus/bus_handles.h"
#include "bus/counts_interface.h"
#include "bus/error_reply.h"
#include "bus/introspection.h"
#include "bus/object_registry.h"
#include "bus/write_queue.h"

namespace kestrand {

namespace {

// Answers the method calls sd-bus hands over and reports the bytes of each reply to the write
// queue, whose fullness decides whether answering goes on. A new call enters at dispatch_call,
// which parks or refuses it while the queue is full and otherwise passes it to dispatch; that
// replies at once or defers a call with a long reply. Later, answer_parked_calls sends parked
// calls through the same dispatch, where they may still be deferred, and answer_deferred_calls
// works off the deferred ones in rounds. Both lists, the queue and the object tree live in one
// DispatchState, used on a single strand.
constexpr std::string_view kPeerInterface = "org.freedesktop.DBus.Peer";
constexpr std::string_view kIntrospectableInterface = "org.freedesktop.DBus.Introspectable";
constexpr std::string_view kPropertiesInterface = "org.freedesktop.DBus.Properties";

bool is_standard(std::string_view interface) {
  return interface == kPeerInterface || interface == kIntrospectableInterface ||
         interface == kPropertiesInterface;
}

// Each handler answers its call and returns the bytes it queued (bus/write_queue.h).

std::size_t reply_unknown_interface(sd_bus_message* call, std::string_view interface) {
  return reply_error(call, SD_BUS_ERROR_UNKNOWN_INTERFACE,
                     "Unknown interface '" + std::string(interface) + "'");
}

// A node that exports nothing itself still lists the standard interfaces and its children, so a
// peer can walk down from a parent path to the exported object.
std::size_t introspect(sd_bus_message* call, const ObjectRegistry& registry,
                       std::string_view path) {
  std::string document(introspection_head());
  for (const std::string_view interface : registry.interfaces(path))
    if (interface == kCountsInterface)
      write_interface(document, kCountsInterface, kCountsMethods, kCountsSignals, 2);
  write_standard_interfaces(document, 2);
  for (const std::string& child : registry.children(path)) write_child_node(document, child, 2);
  document += introspection_tail();
  return queued_reply_bytes(sd_bus_reply_method_return(call, "s", document.c_str()),
                            document.size());
}

std::size_t properties_call(sd_bus_message* call, const ObjectRegistry& registry,
                            std::string_view path, std::string_view member) {
  const bool get = member == "Get", set = member == "Set", get_all = member == "GetAll";
  if (!get && !set && !get_all) return reply_unknown_method(call, member);
  const char* interface = nullptr;
  const char* property = nullptr;
  // GetAll carries just the interface name, so property stays null for it and is used below for
  // Get and Set alone. Both strings point into the message: they live as long as the call and are
  // not freed here.
  const int r = get_all ? sd_bus_message_read(call, "s", &interface)
                        : sd_bus_message_read(call, "ss", &interface, &property);
  if (r < 0)
    return reply_error(call, SD_BUS_ERROR_INVALID_ARGS,
                       "Invalid arguments: " + bus_error_description(r));
  // An exported object comes first; the answers below are for a path where no object has this
  // interface.
  if (const SignatureCounts* object = registry.find(path, interface)) {
    if (get_all) return object->get_all_properties(call);
    return get ? object->get_property(call, property) : object->set_property(call, property);
  }
  if (!is_standard(interface)) return reply_unknown_interface(call, interface);
  // The standard interfaces have no properties.
  if (get_all) return queued_reply_bytes(sd_bus_reply_method_return(call, "a{sv}", 0));
  return reply_unknown_property(call, property);
}

std::size_t peer_call(sd_bus_message* call, std::string_view member) {
  if (member == "Ping") return queued_reply_bytes(sd_bus_reply_method_return(call, ""));
  if (member == "GetMachineId") {
    sd_id128_t id;
    // Room for 32 hex digits and the final NUL. sd_id128_to_string returns this buffer, and sd-bus
    // copies the text into the reply before the function ends.
    char text[SD_ID128_STRING_MAX];
    if (sd_id128_get_machine(&id) < 0)
      return reply_error(call, SD_BUS_ERROR_FAILED, "The machine id is not available");
    return queued_reply_bytes(sd_bus_reply_method_return(call, "s", sd_id128_to_string(id, text)));
  }
  return reply_unknown_method(call, member);
}

std::size_t dispatch(sd_bus_message* call, DispatchState& state) {
  const ObjectRegistry& registry = state.registry;
  const char* path = sd_bus_message_get_path(call);
  const char* interface = sd_bus_message_get_interface(call);
  const char* member = sd_bus_message_get_member(call);
  // The three null checks must precede the comparisons below, which build string_views from these
  // pointers. They also mean that a deferred call is known to have a path, an interface and a
  // member when answer_deferred_calls reads them again.
  if (!path) return reply_error(call, SD_BUS_ERROR_FAILED, "Missing object path");
  if (!interface) return reply_error(call, SD_BUS_ERROR_FAILED, "Missing interface");
  if (!member) return reply_error(call, SD_BUS_ERROR_FAILED, "Missing member");
  // The path is checked ahead of the interface, so even Introspect on an unknown path gets
  // UnknownObject.
  if (!registry.is_node(path))
    return reply_error(call, SD_BUS_ERROR_UNKNOWN_OBJECT,
                       "Unknown object '" + std::string(path) + "'");
  if (interface == kIntrospectableInterface) {
    if (std::string_view(member) == "Introspect") return introspect(call, registry, path);
    return reply_unknown_method(call, member);
  }
  if (interface == kPropertiesInterface) return properties_call(call, registry, path, member);
  if (interface == kPeerInterface) return peer_call(call, member);
  const SignatureCounts* object = registry.find(path, interface);
  if (object == nullptr) return reply_unknown_interface(call, interface);
  const BusMethod* method = find_counts_method(member);
  if (method == nullptr) return reply_unknown_method(call, member);
  // A call with arguments is answered at once: the deferred calls then hold no more than their
  // headers.
  if (method->long_reply && state.deferred.size() < kMaxDeferredCalls &&
      sd_bus_message_is_empty(call) > 0) {
    // The extra reference keeps the message alive once the handler returns and sd-bus drops its
    // own; the handle in the deque releases it. The result is 0 because no reply is queued yet.
    state.deferred.emplace_back(sd_bus_message_ref(call));
    return 0;
  }
  return (object->*method->handler)(call);
}

// Answers `call` with `answer()`, the bytes it queued. A reply that cannot be built for want of
// memory stays unsent, as one that sd-bus cannot queue: its call goes unanswered, and the next
// calls are answered as usual once memory is back.
template <class Answer>
std::size_t answered(Answer answer) {
  try {
    return answer();
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// A call read while the write queue is full waits in the lot, if there is room; else it is
// refused at once, with a reply far smaller than what the bus takes from us at each wake-up.
// Return: the bytes queued, as dispatch.
std::size_t park_or_refuse(DispatchState& state, sd_bus_message* call) {
  if (state.parked.size() < state.queue.bound().parked_calls) {
    state.parked.emplace_back(sd_bus_message_ref(call));
    return 0;
  }
  return reply_error(call, SD_BUS_ERROR_LIMITS_EXCEEDED,
                     "The service's replies are waiting for the bus; try again");
}

}  // namespace

int dispatch_call(sd_bus_message* call, void* state, sd_bus_error*) {
  auto& dispatch_state = *static_cast<DispatchState*>(state);
  try {
    dispatch_state.queue.queued(answered([&] {
      // Fullness is asked anew for each call, since the reply before it may have filled the queue.
      // Parking does not look at the member, so a short call such as Ping waits too.
      return dispatch_state.queue.full() ? park_or_refuse(dispatch_state, call)
                                         : dispatch(call, dispatch_state);
    }));
  } catch (...) {
    dispatch_state.failure = std::current_exception();
  }
  return 1;
}

void answer_parked_calls(DispatchState& state) {
  // Each pass removes one parked call and dispatch never parks, so the loop ends. When the queue
  // fills midway, the remaining calls keep their order for the next run.
  while (!state.parked.empty() && !state.queue.full()) {
    // Taken out before it is answered: a call whose handler throws is not tried again, and no
    // emptied handle is left at the front.
    const BusMessagePtr call = std::move(state.parked.front());
    state.parked.pop_front();
    state.queue.queued(answered([&] { return dispatch(call.get(), state); }));
  }
}

bool answer_deferred_calls(DispatchState& state) {
  // The limit is tested before each reply, so the last one may overshoot it. With replies of 3072
  // bytes, 42 make 129024, still under 131072, so a 43rd is answered and the round ends at 132096.
  // A single reply above the limit is a round by itself.
  for (std::size_t round = 0;
       round < kRoundBytes && !state.deferred.empty() && !state.queue.full();) {
    const BusMessagePtr call = std::move(state.deferred.front());
    state.deferred.pop_front();
    // The list holds messages alone, so object and method are looked up again, and no pointer to
    // either has to stay valid between rounds.
    const SignatureCounts* object = state.registry.find(sd_bus_message_get_path(call.get()),
                                                        sd_bus_message_get_interface(call.get()));
    const BusMethod* method = find_counts_method(sd_bus_message_get_member(call.get()));
    if (object == nullptr || method == nullptr) continue;
    const std::size_t bytes = answered([&] { return (object->*method->handler)(call.get()); });
    state.queue.queued(bytes);
    round += bytes;
  }
  // False while calls remain means that the queue is full: another round could answer nothing
  // until some of it is written.
  return !state.deferred.empty() && !state.queue.full();
}

int forget_departed(sd_bus_message* signal, void* state, sd_bus_error*) {
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  // The strings are set only if the read succeeded, so that test stands first. ":1.42" with an
  // empty new owner passes; a well-known name that loses its owner does not, as its connection may
  // live on and senders are matched by unique name.
  if (sd_bus_message_read(signal, "sss", &name, &old_owner, &new_owner) < 0 || *new_owner != '\0' ||
      *name != ':')
    return 0;
  const auto from_departed = [name = std::string_view(name)](const BusMessagePtr& call) {
    const char* sender = sd_bus_message_get_sender(call.get());
    return sender != nullptr && sender == name;
  };
  auto& dispatch_state = *static_cast<DispatchState*>(state);
  std::erase_if(dispatch_state.deferred, from_departed);
  std::erase_if(dispatch_state.parked, from_departed);
  return 0;
}

}  // namespace kestrand
