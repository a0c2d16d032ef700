/*
 * Puts a table of counts in order and renders it as tab-separated lines or as one JSON object.
 * format_table sorts the entries through ranked, cuts them to the limit, then writes each name
 * through the escape form of the chosen output. reads_before is a separate, locale-dependent order
 * that this rendering does not use, so the output does not change with the user's collation.
 */
#include "ctl/table.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  append_escaped(out, text, kJsonString);
  out += '"';
}

bool reads_before(std::uint32_t a_count, std::string_view a_candidate, std::uint32_t b_count,
                  std::string_view b_candidate) {
  if (a_count != b_count) return a_count > b_count;
  // strcoll needs terminated strings, which a view does not promise, hence the copies. Names that
  // collate as equal are then told apart by their bytes, so only identical names with the same
  // count tie.
  const int collated =
      std::strcoll(std::string(a_candidate).c_str(), std::string(b_candidate).c_str());
  return collated != 0 ? collated < 0 : a_candidate < b_candidate;
}

std::vector<std::pair<std::string_view, std::uint32_t>> ranked(const CountsMap& counts) {
  std::vector<std::pair<std::string_view, std::uint32_t>> rows(counts.begin(), counts.end());
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return ranks_before(a.second, a.first, b.second, b.first);
  });
  return rows;
}

std::string format_table(const CountsMap& counts, bool json, std::size_t top) {
  auto rows = ranked(counts);
  // Cut only after sorting: from A 2, B 2, C 5 with a limit of 2, C and A remain.
  if (rows.size() > top) rows.resize(top);
  std::string out;
  if (json) {
    // An empty table still gives a complete object, {} and a line end, where the text form gives
    // an empty string.
    out += '{';
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i != 0) out += ", ";
      append_json_string(out, rows[i].first);
      out += ": " + std::to_string(rows[i].second);
    }
    out += "}\n";
  } else {
    for (const auto& [candidate, count] : rows) {
      out += std::to_string(count);
      out += '\t';
      append_escaped(out, candidate, kTextCell);
      out += '\n';
    }
  }
  return out;
}

}  // namespace kestrand::ctl
