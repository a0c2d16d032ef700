// SPDX-License-Identifier: GPL-3.0-or-later
// What the bus tests hold a peer's view to: the service on a private bus, the exact error of each
// refused call, and the fixed parts of an introspection document as this service writes them.
#pragma once

#include <systemd/sd-bus.h>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/bus_client.h"
#include "support/private_bus.h"

namespace kestrand::test {

/// The service's bus side on a private bus, and a client connection to it.
class ServiceOnPrivateBus : public ::testing::Test {
 protected:
  PrivateBus bus;
  RunningService service{bus};
  BusPtr client = bus.connect();
};

/// A call that the service refuses, and the error name and text that it must answer.
struct Refusal {
  const char* path;
  const char* interface;  // nullptr: the call has no interface field
  const char* member;
  std::function<void(sd_bus_message*)> arguments;
  const char* error_name;
  const char* error_message;
};

/// Makes each call of `refusals` and expects its error, byte for byte.
inline void expect_refused(sd_bus* client, std::span<const Refusal> refusals) {
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(std::string(r.path) + " " + (r.interface ? r.interface : "(none)") + " " +
                 r.member);
    const auto result = call(client, r.path, r.interface, r.member, r.arguments);
    EXPECT_EQ(result.error_name, r.error_name);
    EXPECT_EQ(result.error_message, r.error_message);
  }
}

/// Properties.Get's arguments: the interface and the property's name.
inline std::function<void(sd_bus_message*)> property_of(const char* interface,
                                                        const char* property) {
  return [=](sd_bus_message* m) { sd_bus_message_append(m, "ss", interface, property); };
}

inline constexpr std::string_view kDocumentHead =
    "\n<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n";

inline constexpr std::string_view kStandardInterfaces =
    R"(  <interface name="org.freedesktop.DBus.Peer">
    <method name="Ping">
    </method>
    <method name="GetMachineId">
      <arg name="machine_uuid" type="s" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect">
      <arg name="xml_data" type="s" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="props" type="a{sv}" direction="out"/>
    </method>
    <method name="Set">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="in"/>
    </method>
    <signal name="PropertiesChanged">
      <arg name="interface_name" type="s"/>
      <arg name="changed_properties" type="a{sv}"/>
      <arg name="invalidated_properties" type="as"/>
    </signal>
  </interface>
)";

/// The introspection document at `path`, or "error NAME" when the call is refused.
inline std::string introspect(sd_bus* client, const char* path) {
  const auto result = call(client, path, "org.freedesktop.DBus.Introspectable", "Introspect");
  if (!result.error_name.empty()) return "error " + result.error_name;
  const char* xml = nullptr;
  sd_bus_message_read(result.reply.get(), "s", &xml);
  return xml;
}

}  // namespace kestrand::test
