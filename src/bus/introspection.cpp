#include "bus/introspection.h"

namespace kestrand {

namespace {

void line(std::string& out, int indent, std::string_view text) {
  out.append(static_cast<std::size_t>(indent), ' ');
  out += text;
  out.push_back('\n');
}

}  // namespace

std::string_view introspection_head() {
  return "\n"
         "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
         "<node>\n";
}

std::string_view introspection_tail() {
  return "</node>\n";
}

void write_standard_interfaces(std::string& out, int L) {
  line(out, L, R"(<interface name="org.freedesktop.DBus.Peer">)");
  line(out, L + 2, R"(<method name="Ping">)");
  line(out, L + 2, R"(</method>)");
  line(out, L + 2, R"(<method name="GetMachineId">)");
  line(out, L + 4, R"(<arg name="machine_uuid" type="s" direction="out"/>)");
  line(out, L + 2, R"(</method>)");
  line(out, L, R"(</interface>)");

  line(out, L, R"(<interface name="org.freedesktop.DBus.Introspectable">)");
  line(out, L + 2, R"(<method name="Introspect">)");
  line(out, L + 4, R"(<arg name="xml_data" type="s" direction="out"/>)");
  line(out, L + 2, R"(</method>)");
  line(out, L, R"(</interface>)");

  line(out, L, R"(<interface name="org.freedesktop.DBus.Properties">)");
  line(out, L + 2, R"(<method name="Get">)");
  line(out, L + 4, R"(<arg name="interface_name" type="s" direction="in"/>)");
  line(out, L + 4, R"(<arg name="property_name" type="s" direction="in"/>)");
  line(out, L + 4, R"(<arg name="value" type="v" direction="out"/>)");
  line(out, L + 2, R"(</method>)");
  line(out, L + 2, R"(<method name="GetAll">)");
  line(out, L + 4, R"(<arg name="interface_name" type="s" direction="in"/>)");
  line(out, L + 4, R"(<arg name="props" type="a{sv}" direction="out"/>)");
  line(out, L + 2, R"(</method>)");
  line(out, L + 2, R"(<method name="Set">)");
  line(out, L + 4, R"(<arg name="interface_name" type="s" direction="in"/>)");
  line(out, L + 4, R"(<arg name="property_name" type="s" direction="in"/>)");
  line(out, L + 4, R"(<arg name="value" type="v" direction="in"/>)");
  line(out, L + 2, R"(</method>)");
  line(out, L + 2, R"(<signal name="PropertiesChanged">)");
  line(out, L + 4, R"(<arg name="interface_name" type="s"/>)");
  line(out, L + 4, R"(<arg name="changed_properties" type="a{sv}"/>)");
  line(out, L + 4, R"(<arg name="invalidated_properties" type="as"/>)");
  line(out, L + 2, R"(</signal>)");
  line(out, L, R"(</interface>)");
}

void write_child_node(std::string& out, std::string_view name, int indent) {
  out.append(static_cast<std::size_t>(indent), ' ');
  out += "<node name=\"";
  out += name;
  out += "\"/>\n";
}

}  // namespace kestrand
