// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/escape.h"

#include <cstdio>

#include "text/utf8.h"

namespace kestrand {
namespace {

// One escape: `format` (printf) applied to `value`, standing for `length` bytes of the text.
struct Escape {
  const char* format;
  unsigned value;
  std::size_t length;
};

// How `form` writes the character that starts `text`, whose first byte is not ASCII: an escape,
// or a null format when it goes as it is (with its length, so that it is passed whole).
Escape wide_escape(std::string_view text, const EscapeForm& form) {
  const CodePoint cp = next_code_point(text);
  if (cp.length == 0) return {form.wide.invalid, static_cast<unsigned char>(text[0]), 1};
  const auto value = static_cast<unsigned>(cp.value);
  if (form.control.format != nullptr && form.control.c1 && cp.value < 0xA0)
    return {form.control.format, value, cp.length};
  if (form.wide.escaped != nullptr && form.wide.escaped(cp.value))
    return {form.wide.format, value, cp.length};
  return {nullptr, value, cp.length};
}

}  // namespace

void append_escaped(std::string& out, std::string_view text, const EscapeForm& form) {
  const bool reads_wide = (form.control.format != nullptr && form.control.c1) ||
                          form.wide.invalid != nullptr || form.wide.escaped != nullptr;
  std::size_t plain = 0;  // where the run of bytes not yet appended starts
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    Escape escape{nullptr, c, 1};
    if (c < 0x80) {
      if (!form.named[c].empty()) {
        out.append(text, plain, i - plain);
        out += form.named[c];
        plain = ++i;
        continue;
      }
      if (c < 0x20 || (c == 0x7f && form.control.del)) escape.format = form.control.format;
    } else if (reads_wide) {
      escape = wide_escape(text.substr(i), form);
    }
    if (escape.format == nullptr) {
      i += escape.length;
      continue;
    }
    out.append(text, plain, i - plain);
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, escape.format, escape.value);
    out.append(buf, static_cast<std::size_t>(n));
    i += escape.length;
    plain = i;
  }
  out.append(text, plain);
}

}  // namespace kestrand
