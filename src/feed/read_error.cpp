// SPDX-License-Identifier: GPL-3.0-or-later
#include "feed/read_error.h"

#include "text/escape.h"

namespace kestrand {

namespace {

constexpr EscapeForm kQuoted = escape_form(
    {{'"', "\\\""}, {'\\', "\\\\"}, {'\t', "\\t"}, {'\r', "\\r"}, {'\n', "\\n"}, {'\0', "\\0"}},
    {.format = "\\u{%x}", .del = true, .c1 = true});

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  append_escaped(out, text, kQuoted);
  out += '"';
}

std::string to_string(const ReadError& error) {
  std::string out = "Error(";
  // A message that already holds a quoted value is escaped again: string "a" prints as string
  // \"a\".
  append_quoted(out, error.message);
  out +=
      ", line: " + std::to_string(error.line) + ", column: " + std::to_string(error.column) + ")";
  return out;
}

}  // namespace kestrand
