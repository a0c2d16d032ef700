// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces of an introspection document as this service writes it: the document frame, the
// element of an interface from its table (bus/counts_interface.h), the elements of the three
// standard interfaces, and child node elements. Byte-exact and stable.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bus/counts_interface.h"

namespace kestrand {

/// `text` on a line of its own: `indent` spaces before it, a line feed after it.
void introspection_line(std::string& out, int indent, std::string_view text);
/// A line feed, the DOCTYPE declaration on two lines, and "<node>" on a line of its own.
std::string_view introspection_head();
/// "</node>" and a line feed.
std::string_view introspection_tail();
/// The element of the interface `name` with `methods` and `signals`, at `indent` spaces: each
/// member on its own lines at `indent` + 2, each of its arguments on one line at `indent` + 4 (no
/// name; a method's with its direction), an empty member as an opening and a closing tag.
void write_interface(std::string& out, std::string_view name, std::span<const BusMethod> methods,
                     std::span<const BusSignal> signals, int indent);
/// The complete types of the D-Bus signature `signature`, one per argument ("a{su}s": "a{su}",
/// "s"). It stops at what is not a complete type.
std::vector<std::string_view> complete_types(std::string_view signature);
/// The elements of org.freedesktop.DBus.Peer, .Introspectable and .Properties, at `indent` spaces.
void write_standard_interfaces(std::string& out, int indent);
/// `<node name="NAME"/>` on a line of its own at `indent` spaces.
void write_child_node(std::string& out, std::string_view name, int indent);

}  // namespace kestrand
