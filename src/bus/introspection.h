// The pieces of an introspection document as this service writes it: the document frame, the
// elements of the three standard interfaces, and child node elements. Byte-exact and stable.
#pragma once

#include <string>
#include <string_view>

namespace kestrand {

/// `text` on a line of its own: `indent` spaces before it, a line feed after it.
void introspection_line(std::string& out, int indent, std::string_view text);
/// A line feed, the DOCTYPE declaration on two lines, and "<node>" on a line of its own.
std::string_view introspection_head();
/// "</node>" and a line feed.
std::string_view introspection_tail();
/// The elements of org.freedesktop.DBus.Peer, .Introspectable and .Properties, at `indent` spaces.
void write_standard_interfaces(std::string& out, int indent);
/// `<node name="NAME"/>` on a line of its own at `indent` spaces.
void write_child_node(std::string& out, std::string_view name, int indent);

}  // namespace kestrand
