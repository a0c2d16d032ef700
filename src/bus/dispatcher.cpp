#include "bus/dispatcher.h"

#include <string>
#include <string_view>

#include "bus/bus_handles.h"
#include "bus/counts_interface.h"
#include "bus/error_reply.h"
#include "bus/introspection.h"
#include "bus/object_registry.h"

namespace kestrand {

namespace {

constexpr std::string_view kPeerInterface = "org.freedesktop.DBus.Peer";
constexpr std::string_view kIntrospectableInterface = "org.freedesktop.DBus.Introspectable";
constexpr std::string_view kPropertiesInterface = "org.freedesktop.DBus.Properties";

bool is_standard(std::string_view interface) {
  return interface == kPeerInterface || interface == kIntrospectableInterface ||
         interface == kPropertiesInterface;
}

void reply_unknown_method(sd_bus_message* call, std::string_view member) {
  reply_error(call, SD_BUS_ERROR_UNKNOWN_METHOD, "Unknown method '" + std::string(member) + "'");
}

void reply_unknown_interface(sd_bus_message* call, std::string_view interface) {
  reply_error(call, SD_BUS_ERROR_UNKNOWN_INTERFACE,
              "Unknown interface '" + std::string(interface) + "'");
}

int introspect(sd_bus_message* call, const ObjectRegistry& registry, std::string_view path) {
  std::string document(introspection_head());
  for (const std::string_view interface : registry.interfaces(path))
    if (interface == kCountsInterface) SignatureCounts::write_introspection(document, 2);
  write_standard_interfaces(document, 2);
  for (const std::string& child : registry.children(path)) write_child_node(document, child, 2);
  document += introspection_tail();
  sd_bus_reply_method_return(call, "s", document.c_str());
  return 1;
}

int properties_call(sd_bus_message* call, const ObjectRegistry& registry, std::string_view path,
                    std::string_view member) {
  const bool get = member == "Get", set = member == "Set", get_all = member == "GetAll";
  if (!get && !set && !get_all) {
    reply_unknown_method(call, member);
    return 1;
  }
  const char* interface = nullptr;
  const char* property = nullptr;
  const int r = get_all ? sd_bus_message_read(call, "s", &interface)
                        : sd_bus_message_read(call, "ss", &interface, &property);
  if (r < 0) {
    reply_error(call, SD_BUS_ERROR_INVALID_ARGS, "Invalid arguments: " + bus_error_description(r));
    return 1;
  }
  if (const SignatureCounts* object = registry.find(path, interface)) {
    if (get_all) return object->get_all_properties(call);
    return get ? object->get_property(call, property) : object->set_property(call, property);
  }
  if (!is_standard(interface)) {
    reply_unknown_interface(call, interface);
    return 1;
  }
  // The standard interfaces have no properties.
  if (get_all) {
    sd_bus_reply_method_return(call, "a{sv}", 0);
    return 1;
  }
  reply_error(call, SD_BUS_ERROR_UNKNOWN_PROPERTY,
              "Unknown property '" + std::string(property) + "'");
  return 1;
}

int peer_call(sd_bus_message* call, std::string_view member) {
  if (member == "Ping") {
    sd_bus_reply_method_return(call, "");
    return 1;
  }
  if (member == "GetMachineId") {
    sd_id128_t id;
    char text[SD_ID128_STRING_MAX];
    if (sd_id128_get_machine(&id) >= 0) {
      sd_bus_reply_method_return(call, "s", sd_id128_to_string(id, text));
    } else {
      reply_error(call, SD_BUS_ERROR_FAILED, "The machine id is not available");
    }
    return 1;
  }
  reply_unknown_method(call, member);
  return 1;
}

int dispatch(sd_bus_message* call, const ObjectRegistry& registry) {
  const char* path = sd_bus_message_get_path(call);
  const char* interface = sd_bus_message_get_interface(call);
  const char* member = sd_bus_message_get_member(call);
  if (!path) {
    reply_error(call, SD_BUS_ERROR_FAILED, "Missing object path");
    return 1;
  }
  if (!interface) {
    reply_error(call, SD_BUS_ERROR_FAILED, "Missing interface");
    return 1;
  }
  if (!member) {
    reply_error(call, SD_BUS_ERROR_FAILED, "Missing member");
    return 1;
  }
  if (!registry.is_node(path)) {
    reply_error(call, SD_BUS_ERROR_UNKNOWN_OBJECT, "Unknown object '" + std::string(path) + "'");
    return 1;
  }
  if (interface == kIntrospectableInterface) {
    if (std::string_view(member) == "Introspect") return introspect(call, registry, path);
    reply_unknown_method(call, member);
    return 1;
  }
  if (interface == kPropertiesInterface) return properties_call(call, registry, path, member);
  if (interface == kPeerInterface) return peer_call(call, member);
  if (const SignatureCounts* object = registry.find(path, interface)) return object->call(call);
  reply_unknown_interface(call, interface);
  return 1;
}

}  // namespace

int dispatch_call(sd_bus_message* call, void* state, sd_bus_error*) {
  auto& dispatch_state = *static_cast<DispatchState*>(state);
  try {
    return dispatch(call, dispatch_state.registry);
  } catch (...) {
    dispatch_state.failure = std::current_exception();
    return 1;
  }
}

}  // namespace kestrand
