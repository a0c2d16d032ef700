/*
 * Writes introspection XML by appending whole lines to a string that the caller owns. A document
 * is the head, then elements in the caller's order, then the tail; the head opens the root node
 * and the tail closes it, so everything else must go between them. The line writer sets each
 * line's indentation and line feed, apart from those of the head and tail.
 */
#include "bus/introspection.h"

namespace kestrand {

void introspection_line(std::string& out, int indent, std::string_view text) {
  // The indent must not be negative: converted to size_t it would become a huge count, and append
  // would throw.
  out.append(static_cast<std::size_t>(indent), ' ');
  out += text;
  out.push_back('\n');
}

// A view of a string literal, so it stays valid for the whole run; the same holds for the tail.
std::string_view introspection_head() {
  return "\n"
         "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
         "<node>\n";
}

std::string_view introspection_tail() {
  return "</node>\n";
}

// Nesting adds 2 spaces a level: with L = 2, interfaces stand at 2, methods at 4 and arguments at
// 6. The text is fixed and not derived from the dispatcher's handlers, so a method added to
// peer_call or properties_call has to be added here as well.
void write_standard_interfaces(std::string& out, int L) {
  introspection_line(out, L, R"(<interface name="org.freedesktop.DBus.Peer">)");
  introspection_line(out, L + 2, R"(<method name="Ping">)");
  introspection_line(out, L + 2, R"(</method>)");
  introspection_line(out, L + 2, R"(<method name="GetMachineId">)");
  introspection_line(out, L + 4, R"(<arg name="machine_uuid" type="s" direction="out"/>)");
  introspection_line(out, L + 2, R"(</method>)");
  introspection_line(out, L, R"(</interface>)");

  introspection_line(out, L, R"(<interface name="org.freedesktop.DBus.Introspectable">)");
  introspection_line(out, L + 2, R"(<method name="Introspect">)");
  introspection_line(out, L + 4, R"(<arg name="xml_data" type="s" direction="out"/>)");
  introspection_line(out, L + 2, R"(</method>)");
  introspection_line(out, L, R"(</interface>)");

  introspection_line(out, L, R"(<interface name="org.freedesktop.DBus.Properties">)");
  introspection_line(out, L + 2, R"(<method name="Get">)");
  introspection_line(out, L + 4, R"(<arg name="interface_name" type="s" direction="in"/>)");
  introspection_line(out, L + 4, R"(<arg name="property_name" type="s" direction="in"/>)");
  introspection_line(out, L + 4, R"(<arg name="value" type="v" direction="out"/>)");
  introspection_line(out, L + 2, R"(</method>)");
  introspection_line(out, L + 2, R"(<method name="GetAll">)");
  introspection_line(out, L + 4, R"(<arg name="interface_name" type="s" direction="in"/>)");
  introspection_line(out, L + 4, R"(<arg name="props" type="a{sv}" direction="out"/>)");
  introspection_line(out, L + 2, R"(</method>)");
  introspection_line(out, L + 2, R"(<method name="Set">)");
  introspection_line(out, L + 4, R"(<arg name="interface_name" type="s" direction="in"/>)");
  introspection_line(out, L + 4, R"(<arg name="property_name" type="s" direction="in"/>)");
  introspection_line(out, L + 4, R"(<arg name="value" type="v" direction="in"/>)");
  introspection_line(out, L + 2, R"(</method>)");
  // The signal's arguments name no direction, since a signal's arguments can only go out.
  introspection_line(out, L + 2, R"(<signal name="PropertiesChanged">)");
  introspection_line(out, L + 4, R"(<arg name="interface_name" type="s"/>)");
  introspection_line(out, L + 4, R"(<arg name="changed_properties" type="a{sv}"/>)");
  introspection_line(out, L + 4, R"(<arg name="invalidated_properties" type="as"/>)");
  introspection_line(out, L + 2, R"(</signal>)");
  introspection_line(out, L, R"(</interface>)");
}

// The name is written without XML escaping, which suits D-Bus path elements: they hold only
// letters, digits and underscores.
void write_child_node(std::string& out, std::string_view name, int indent) {
  introspection_line(out, indent, "<node name=\"" + std::string(name) + "\"/>");
}

}  // namespace kestrand
