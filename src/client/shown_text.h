// SPDX-License-Identifier: GPL-3.0-or-later
// Text from outside (a candidate's name, a peer's error) made safe to show to a person, and
// measured in the columns of a fixed-width display (a terminal, a notification's line). Whatever
// the bytes, the result is valid UTF-8 without control characters or bidirectional formatting
// characters: nothing in it can move a terminal's cursor, recolour it, or reorder the line it
// stands on, in a terminal or a window. Every front end shows names through it, so a name reads
// the same everywhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrand::client {

struct ShownText {
  std::string text;     // valid UTF-8, printable characters only
  std::size_t columns;  // how many terminal columns it takes
};

/// `bytes` with every character a terminal would act on written as an escape, in ASCII:
/// `\\` for the backslash; `\t`, `\n`, `\r`; `\xNN` for the other C0 controls, DEL and each byte
/// that is not part of valid UTF-8; `\u{XXXX}` for the bidirectional formatting characters
/// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and every other character that
/// has no width (C1 controls, line and paragraph separators, unassigned code points).
/// Widths are glibc's wcwidth in the C.UTF-8 locale, whatever the process's locale; without that
/// locale every character counts as one column.
ShownText shown_text(std::string_view bytes);

/// The longest start of `text` that fits in `columns` with "…" after it, or `text` itself when it
/// fits whole. A wide character that would straddle the limit is left out.
ShownText truncated(const ShownText& text, std::size_t columns);

/// Columns that valid, printable UTF-8 takes (the labels we write ourselves, or shown_text's
/// output).
std::size_t display_width(std::string_view utf8);

}  // namespace kestrand::client
