// SPDX-License-Identifier: GPL-3.0-or-later
#include "bus/introspection.h"

namespace kestrand {

namespace {

// The length of the complete type at the start of `signature`, 0 when none is there.
std::size_t complete_type_length(std::string_view signature) {
  // An empty rest yields 0, which ends the recursion here and the loop in complete_types.
  if (signature.empty()) return 0;
  const char code = signature.front();
  if (code == 'a') {
    // An array code takes exactly one complete type after it, and that type may be an array or a
    // bracketed one: "aas" gives 1 + (1 + 1) = 3. A lone "a" has no element, so the whole is 0,
    // not 1.
    const std::size_t element = complete_type_length(signature.substr(1));
    return element == 0 ? 0 : 1 + element;
  }
  // A closing bracket cannot start a type, so one found where a type is due gives 0. The other
  // codes that get here stand for themselves, with length 1.
  if (code != '(' && code != '{') return code == ')' || code == '}' ? 0 : 1;
  const char close = code == '(' ? ')' : '}';
  // Starts behind the opening bracket. For "(a{su}s)u" the first field is 5 long, so `at` goes
  // from 1 to 6, "s" takes it to 7, where the closing bracket is, and the result is 8; the last
  // "u" is left for the caller.
  std::size_t at = 1;
  while (at < signature.size() && signature[at] != close) {
    // A nested bracket is measured whole by the recursion, so the loop sees only the closing
    // bracket of its own level.
    const std::size_t field = complete_type_length(signature.substr(at));
    // One bad field spoils the whole container. Leaving here also means that `at` grows by at
    // least 1 on each turn, so the loop ends.
    if (field == 0) return 0;
    at += field;
  }
  // The end was reached without the closing bracket, as in "(su", when `at` equals the size: no
  // complete type.
  return at < signature.size() ? at + 1 : 0;
}

// One member's element at `indent`: its arguments' types, each signature with its direction (a
// method's) or none (a signal's), one line each at `indent` + 2.
void write_member(std::string& out, std::string_view element, std::string_view name,
                  std::span<const std::pair<const char*, const char*>> arguments, int indent) {
  // One buffer serves all the lines of the member: each `assign` drops the line before.
  std::string line;
  line.append("<").append(element).append(" name=\"").append(name).append("\">");
  introspection_line(out, indent, line);
  for (const auto& [signature, direction] : arguments) {
    // A signature may hold several arguments or none: "su" gives two lines, while an empty one
    // gives no line and leaves just the opening and the closing tag.
    for (const std::string_view type : complete_types(signature)) {
      line.assign("<arg type=\"").append(type).append("\"");
      // The direction is read through its pointer, so it must never be null: an empty string is
      // what says "no direction".
      if (*direction != '\0') line.append(" direction=\"").append(direction).append("\"");
      introspection_line(out, indent + 2, line.append("/>"));
    }
  }
  line.assign("</").append(element).append(">");
  introspection_line(out, indent, line);
}

}  // namespace

// Appends to `out` and keeps what is there, so the order of the calls is the order of the lines.
// `indent` must not be negative: converted to an unsigned size it would become an enormous count.
void introspection_line(std::string& out, int indent, std::string_view text) {
  out.append(static_cast<std::size_t>(indent), ' ');
  out += text;
  out.push_back('\n');
}

std::string_view introspection_head() {
  return "\n"
         "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
         "<node>\n";
}

std::string_view introspection_tail() {
  return "</node>\n";
}

std::vector<std::string_view> complete_types(std::string_view signature) {
  std::vector<std::string_view> types;
  // The length is also the condition: 0 means that the signature is used up or that its rest
  // starts with no complete type. The types found before are kept and the rest is dropped, so
  // "s)u" gives only "s".
  while (const std::size_t length = complete_type_length(signature)) {
    // Each element views the caller's signature text, so the result must not outlive that text.
    types.push_back(signature.substr(0, length));
    signature.remove_prefix(length);
  }
  return types;
}

void write_interface(std::string& out, std::string_view name, std::span<const BusMethod> methods,
                     std::span<const BusSignal> signals, int indent) {
  introspection_line(out, indent, std::string("<interface name=\"").append(name).append("\">"));
  for (const BusMethod& method : methods) {
    // The order of the pairs puts the lines of the incoming arguments before those of the outgoing
    // ones. With an empty `in` and "a{su}" as `out`, the method gets a single argument line, with
    // direction "out".
    const std::pair<const char*, const char*> arguments[] = {{method.in, "in"},
                                                             {method.out, "out"}};
    write_member(out, "method", method.name, arguments, indent + 2);
  }
  for (const BusSignal& signal : signals) {
    // The empty direction makes write_member leave the attribute out, so signals and methods share
    // one writer.
    const std::pair<const char*, const char*> arguments[] = {{signal.arguments, ""}};
    write_member(out, "signal", signal.name, arguments, indent + 2);
  }
  introspection_line(out, indent, "</interface>");
}

// These lines are spelled out and not made by write_interface, because their arguments have names
// and write_member writes none.
void write_standard_interfaces(std::string& out, int indent) {
  introspection_line(out, indent, R"(<interface name="org.freedesktop.DBus.Peer">)");
  introspection_line(out, indent + 2, R"(<method name="Ping">)");
  introspection_line(out, indent + 2, R"(</method>)");
  introspection_line(out, indent + 2, R"(<method name="GetMachineId">)");
  introspection_line(out, indent + 4, R"(<arg name="machine_uuid" type="s" direction="out"/>)");
  introspection_line(out, indent + 2, R"(</method>)");
  introspection_line(out, indent, R"(</interface>)");

  introspection_line(out, indent, R"(<interface name="org.freedesktop.DBus.Introspectable">)");
  introspection_line(out, indent + 2, R"(<method name="Introspect">)");
  introspection_line(out, indent + 4, R"(<arg name="xml_data" type="s" direction="out"/>)");
  introspection_line(out, indent + 2, R"(</method>)");
  introspection_line(out, indent, R"(</interface>)");

  introspection_line(out, indent, R"(<interface name="org.freedesktop.DBus.Properties">)");
  introspection_line(out, indent + 2, R"(<method name="Get">)");
  introspection_line(out, indent + 4, R"(<arg name="interface_name" type="s" direction="in"/>)");
  introspection_line(out, indent + 4, R"(<arg name="property_name" type="s" direction="in"/>)");
  introspection_line(out, indent + 4, R"(<arg name="value" type="v" direction="out"/>)");
  introspection_line(out, indent + 2, R"(</method>)");
  introspection_line(out, indent + 2, R"(<method name="GetAll">)");
  introspection_line(out, indent + 4, R"(<arg name="interface_name" type="s" direction="in"/>)");
  introspection_line(out, indent + 4, R"(<arg name="props" type="a{sv}" direction="out"/>)");
  introspection_line(out, indent + 2, R"(</method>)");
  introspection_line(out, indent + 2, R"(<method name="Set">)");
  introspection_line(out, indent + 4, R"(<arg name="interface_name" type="s" direction="in"/>)");
  introspection_line(out, indent + 4, R"(<arg name="property_name" type="s" direction="in"/>)");
  introspection_line(out, indent + 4, R"(<arg name="value" type="v" direction="in"/>)");
  introspection_line(out, indent + 2, R"(</method>)");
  introspection_line(out, indent + 2, R"(<signal name="PropertiesChanged">)");
  // A signal's arguments carry no direction here either, as in write_interface.
  introspection_line(out, indent + 4, R"(<arg name="interface_name" type="s"/>)");
  introspection_line(out, indent + 4, R"(<arg name="changed_properties" type="a{sv}"/>)");
  introspection_line(out, indent + 4, R"(<arg name="invalidated_properties" type="as"/>)");
  introspection_line(out, indent + 2, R"(</signal>)");
  introspection_line(out, indent, R"(</interface>)");
}

// The element is closed at once: it tells only that the child exists, and a client introspects the
// child's own path for its contents.
void write_child_node(std::string& out, std::string_view name, int indent) {
  introspection_line(out, indent, "<node name=\"" + std::string(name) + "\"/>");
}

}  // namespace kestrand
