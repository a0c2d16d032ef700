// Text written with escapes: one loop for every form in which we quote outside text (a read
// error's message, a JSON string, a table cell, a notification's markup), each form a table of
// what it escapes and how.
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

/// What one form escapes: `named[b]` is the escape of the ASCII byte `b` (empty: none of its own).
struct EscapeForm {
  std::array<std::string_view, 128> named{};
  ControlEscape control;
};

/// A form from its named escapes and its rule for the other control characters.
constexpr EscapeForm escape_form(std::initializer_list<std::pair<char, std::string_view>> named,
                                 ControlEscape control = {}) {
  EscapeForm form{{}, control};
  for (const auto& [byte, escape] : named) form.named[static_cast<unsigned char>(byte)] = escape;
  return form;
}

/// Appends `text` to `out` in `form`; every byte that the form does not escape goes as it is.
void append_escaped(std::string& out, std::string_view text, const EscapeForm& form);

}  // namespace kestrand
