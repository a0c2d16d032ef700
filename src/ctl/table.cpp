// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/table.h"

#include <string>
#include <string_view>

#include "client/ranking.h"
#include "client/threshold.h"
#include "text/escape.h"

namespace kestrand::ctl {

namespace {

constexpr EscapeForm kJsonString = escape_form({{'"', "\\\""},
                                                {'\\', "\\\\"},
                                                {'\b', "\\b"},
                                                {'\f', "\\f"},
                                                {'\n', "\\n"},
                                                {'\r', "\\r"},
                                                {'\t', "\\t"}},
                                               {.format = "\\u%04x"});

// In the text table a candidate stays on its own line: control characters and the backslash are
// written as escapes, everything else (UTF-8 included) as it is.
constexpr EscapeForm kTextCell =
    escape_form({{'\\', "\\\\"}, {'\t', "\\t"}, {'\n', "\\n"}, {'\r', "\\r"}},
                {.format = "\\x%02x", .del = true});

// The colour of the chart's mark, for the counts that reached the 500.
constexpr std::string_view kMarkColour = "\x1b[1;32m";
constexpr std::string_view kResetColour = "\x1b[0m";

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  append_escaped(out, text, kJsonString);
  out += '"';
}

std::string format_table(const CountsMap& counts, bool json, std::size_t top, bool colour) {
  auto rows = client::ranked(counts);
  if (rows.size() > top) rows.resize(top);
  std::string out;
  if (json) {
    out += '{';
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i != 0) out += ", ";
      append_json_string(out, rows[i].first);
      out += ": " + std::to_string(rows[i].second);
    }
    out += "}\n";
  } else {
    for (const auto& [candidate, count] : rows) {
      const bool mark = colour && client::reached_needed(count);
      if (mark) out += kMarkColour;
      out += std::to_string(count);
      if (mark) out += kResetColour;
      out += '\t';
      append_escaped(out, candidate, kTextCell);
      out += '\n';
    }
  }
  return out;
}

}  // namespace kestrand::ctl
