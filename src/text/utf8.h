// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 validity as the Encoding Standard defines it (no overlong forms, no surrogates, nothing
// above U+10FFFF), with the ASCII fast path that the decoder and the validator share, and the one
// reader and the one encoder of a code point.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrand {

/// Length of the run of ASCII bytes at the start of `p[0, n)`.
std::size_t ascii_run(const unsigned char* p, std::size_t n);

struct Utf8Lead {
  unsigned needed;             // continuation bytes; 0 = not a lead byte
  unsigned char lower, upper;  // bounds of the first continuation byte
};

constexpr Utf8Lead utf8_lead(unsigned b) {
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
  if (b == 0xE0) return {2, 0xA0, 0xBF};
  if (b == 0xED) return {2, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF};
  if (b == 0xF0) return {3, 0x90, 0xBF};
  if (b == 0xF4) return {3, 0x80, 0x8F};
  if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
  return {0, 0, 0};
}

/// One code point read from UTF-8.
struct CodePoint {
  char32_t value;
  std::size_t length;  // its bytes, 1 to 4; 0: the bytes at the start are not valid UTF-8
};

/// The code point that the non-empty `bytes` start with. A length of 0 when they do not start with
/// a complete, valid sequence: a byte that cannot lead, a continuation out of its bounds (overlong
/// forms, surrogates, above U+10FFFF), or a sequence cut short; the caller steps one byte on.
constexpr CodePoint next_code_point(std::string_view bytes) {
  const auto byte = [&](std::size_t i) -> unsigned { return static_cast<unsigned char>(bytes[i]); };
  if (byte(0) < 0x80) return {byte(0), 1};
  const Utf8Lead lead = utf8_lead(byte(0));
  if (lead.needed == 0 || bytes.size() <= lead.needed) return {0, 0};
  if (byte(1) < lead.lower || byte(1) > lead.upper) return {0, 0};
  char32_t value = byte(0) & (0x3F >> lead.needed);
  for (unsigned k = 1; k <= lead.needed; ++k) {
    if (k > 1 && (byte(k) < 0x80 || byte(k) > 0xBF)) return {0, 0};
    value = (value << 6) | (byte(k) & 0x3F);
  }
  return {value, lead.needed + 1};
}

/// Length of the longest prefix of `bytes` made of complete, valid UTF-8 sequences.
std::size_t valid_utf8_prefix(std::string_view bytes);

inline bool is_valid_utf8(std::string_view bytes) {
  return valid_utf8_prefix(bytes) == bytes.size();
}

/// Writes the UTF-8 form of the scalar value `cp` (at most U+10FFFF) at `out`, which has room for
/// four bytes. Return: the number of bytes written, 1 to 4.
inline std::size_t encode_utf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace kestrand
