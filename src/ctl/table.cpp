#include "ctl/table.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrand {
namespace {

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

}  // namespace

std::string format_table(const CountsMap& counts, bool json) {
  std::vector<std::pair<std::string_view, std::uint32_t>> rows(counts.begin(), counts.end());
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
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
      out += candidate;
      out += '\n';
    }
  }
  return out;
}

}  // namespace kestrand
