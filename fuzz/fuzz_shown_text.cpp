// SPDX-License-Identifier: GPL-3.0-or-later
// Names from outside made safe to show, on arbitrary bytes: the result is valid UTF-8 without a
// control or bidirectional formatting character, its columns are what it measures, and a cut
// fits the columns it was given. Every front end shows names through it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client/shown_text.h"
#include "text/utf8.h"

namespace {

bool acts_on_a_display(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

// Whether valid UTF-8 holds a character a display would act on.
bool holds_a_control(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const kestrand::CodePoint c = kestrand::next_code_point(utf8.substr(i));
    if (acts_on_a_display(c.value)) return true;
    i += c.length;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const kestrand::client::ShownText shown = kestrand::client::shown_text(bytes);
  if (!kestrand::is_valid_utf8(shown.text) || holds_a_control(shown.text)) std::abort();
  if (shown.columns != kestrand::client::display_width(shown.text)) std::abort();
  const std::size_t columns = size == 0 ? 0 : data[0] % 64;
  const kestrand::client::ShownText cut = kestrand::client::truncated(shown, columns);
  if (cut.columns > columns || cut.columns != kestrand::client::display_width(cut.text) ||
      !kestrand::is_valid_utf8(cut.text))
    std::abort();
  return 0;
}
