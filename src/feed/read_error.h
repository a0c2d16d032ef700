// SPDX-License-Identifier: GPL-3.0-or-later
// The failure of a feed read: a message from the reader's catalogue and where it was detected.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrand {

/// `line` counts from 1; `column` counts bytes within that line and points at, or just after, the
/// place where the failure was detected (0 when the text ends right after a line feed).
struct ReadError {
  std::string message;
  std::size_t line;
  std::size_t column;

  friend bool operator==(const ReadError&, const ReadError&) = default;
};

/// The printed form: Error("MESSAGE", line: L, column: C), the message quoted with backslash
/// escapes.
std::string to_string(const ReadError& error);

/// Appends `text` as a double-quoted string with backslash escapes: \" \\ \t \r \n \0, and \u{HEX}
/// for the other control characters.
void append_quoted(std::string& out, std::string_view text);

}  // namespace kestrand
