// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/shown_text.h"

#include <locale.h>
#include <wchar.h>

#include "client/utf8_locale.h"
#include "text/escape.h"
#include "text/utf8.h"

namespace kestrand::client {
namespace {

// Columns of one code point; -1 for one that a terminal does not print. Names are UTF-8 whatever
// the user's locale: C.UTF-8 is installed for the calling thread and this one wcwidth call.
int code_point_width(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c != 0x7f ? 1 : -1;
  const locale_t locale = utf8_ctype();
  if (locale == locale_t{}) return c < 0xA0 ? -1 : 1;
  const locale_t previous = uselocale(locale);
  const int width = wcwidth(static_cast<wchar_t>(c));
  uselocale(previous);
  return width;
}

bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Characters beyond ASCII that a terminal would act on, or that take no place on it.
bool shown_as_code_point(char32_t c) {
  return code_point_width(c) < 0 || is_bidi_control(c);
}

constexpr EscapeForm kShown =
    escape_form({{'\\', "\\\\"}, {'\t', "\\t"}, {'\n', "\\n"}, {'\r', "\\r"}},
                {.format = "\\x%02x", .del = true},
                {.invalid = "\\x%02x", .escaped = shown_as_code_point, .format = "\\u{%04x}"});

}  // namespace

ShownText shown_text(std::string_view bytes) {
  ShownText out{{}, 0};
  out.text.reserve(bytes.size());
  append_escaped(out.text, bytes, kShown);
  // The escapes are ASCII, one column a byte; every other character has its width.
  out.columns = display_width(out.text);
  return out;
}

ShownText truncated(const ShownText& text, std::size_t columns) {
  if (text.columns <= columns) return text;
  ShownText out{{}, 0};
  if (columns == 0) return out;
  const std::size_t room = columns - 1;  // for the ellipsis
  std::string_view rest = text.text;
  while (!rest.empty()) {
    const CodePoint d = next_code_point(rest);
    const std::size_t length = d.length == 0 ? 1 : d.length;
    const int width = d.length == 0 ? 1 : code_point_width(d.value);
    const std::size_t w = width < 0 ? 1 : static_cast<std::size_t>(width);
    if (out.columns + w > room) break;
    out.text.append(rest.substr(0, length));
    out.columns += w;
    rest.remove_prefix(length);
  }
  out.text += "…";
  out.columns += 1;
  return out;
}

std::size_t display_width(std::string_view utf8) {
  std::size_t columns = 0;
  while (!utf8.empty()) {
    const CodePoint d = next_code_point(utf8);
    const int width = d.length == 0 ? 1 : code_point_width(d.value);
    columns += width < 0 ? 1 : static_cast<std::size_t>(width);
    utf8.remove_prefix(d.length == 0 ? 1 : d.length);
  }
  return columns;
}

}  // namespace kestrand::client
