// SPDX-License-Identifier: GPL-3.0-or-later
// Text written with escapes: one loop for every form in which we quote or show outside text (a
// read error's message, a JSON string, a table cell, a notification's markup, a name shown to a
// person), each form a table of what it escapes and how.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace kestrand {

/// How a form writes the control characters that have no escape of their own: `format` (printf,
/// one unsigned argument, the code point) for those under 0x20, for DEL with `del`, and for the
/// C1 controls U+0080 to U+009F (in UTF-8) with `c1`. No format: they go as they are.
struct ControlEscape {
  const char* format = nullptr;
  bool del = false;
  bool c1 = false;
};

/// How a form writes what lies beyond ASCII, after the C1 controls: each byte that is not part of
/// valid UTF-8 with `invalid` (printf, one unsigned argument, the byte), and each character for
/// which `escaped` holds with `format` (the code point). Null: they go as they are.
struct WideEscape {
  const char* invalid = nullptr;
  bool (*escaped)(char32_t code_point) = nullptr;
  const char* format = nullptr;
};

/// What one form escapes: `named[b]` is the escape of the ASCII byte `b` (empty: none of its own).
struct EscapeForm {
  std::array<std::string_view, 128> named{};
  ControlEscape control;
  WideEscape wide;
};

/// A form from its named escapes, its rule for the other control characters and its rule for what
/// lies beyond ASCII.
constexpr EscapeForm escape_form(std::initializer_list<std::pair<char, std::string_view>> named,
                                 ControlEscape control = {}, WideEscape wide = {}) {
  EscapeForm form{{}, control, wide};
  for (const auto& [byte, escape] : named) form.named[static_cast<unsigned char>(byte)] = escape;
  return form;
}

/// Appends `text` to `out` in `form`; every byte that the form does not escape goes as it is.
void append_escaped(std::string& out, std::string_view text, const EscapeForm& form);

}  // namespace kestrand
