#include "ctl/table.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrand {

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

namespace {

// In the text table a candidate stays on its own line: control characters and the backslash are
// written as escapes, everything else (UTF-8 included) as it is.
void append_text_cell(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
}

}  // namespace

std::vector<std::pair<std::string_view, std::uint32_t>> ranked(const CountsMap& counts) {
  std::vector<std::pair<std::string_view, std::uint32_t>> rows(counts.begin(), counts.end());
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return ranks_before(a.second, a.first, b.second, b.first);
  });
  return rows;
}

std::string format_table(const CountsMap& counts, bool json) {
  const auto rows = ranked(counts);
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
      out += std::to_string(count);
      out += '\t';
      append_text_cell(out, candidate);
      out += '\n';
    }
  }
  return out;
}

}  // namespace kestrand
