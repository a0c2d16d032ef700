#include "feed/read_error.h"

#include <cstdio>

namespace kestrand {

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      default: {
        unsigned code = 0;
        if (c < 0x20 || c == 0x7f) {
          code = c;
        } else if (c == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) < 0xa0 &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80) {
          code = static_cast<unsigned char>(text[++i]);  // a C1 control character
        } else {
          out += static_cast<char>(c);
          break;
        }
        char buf[16];
        const int n = std::snprintf(buf, sizeof buf, "\\u{%x}", code);
        out.append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  out += '"';
}

std::string to_string(const ReadError& error) {
  std::string out = "Error(";
  append_quoted(out, error.message);
  out +=
      ", line: " + std::to_string(error.line) + ", column: " + std::to_string(error.column) + ")";
  return out;
}

}  // namespace kestrand
