// SPDX-License-Identifier: GPL-3.0-or-later
// Hexadecimal digits, as the parsers of outside input read them and our escapes write them.
#pragma once

namespace kestrand {

/// The value of the hex digit `c` (0-9, a-f, A-F), or -1 when `c` is not one.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// The digits of the values 0 to 15, lower case.
inline constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace kestrand
