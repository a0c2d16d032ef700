// SPDX-License-Identifier: GPL-3.0-or-later
#include "feed/json_cursor.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstdint>

#include "text/hex.h"
#include "text/utf8.h"

namespace kestrand {
namespace {

// Checks and steps over JSON text by moving the shared p_, and throws a Failure at the byte where
// the syntax breaks. Strings are scanned by string_body in the header, which comes here for each
// escape; unescaped runs the same scan again with storing on. skip_value passes over a whole value
// without recursion, using frames_ as its stack, while number_kind turns a number into the wording
// for a message.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The shortest digits that read back to `value`, with an exponent only for very large or small
// magnitudes: 2.5, 100.0, 0.0001, 1e16, 1e-7, 1.5e300.
std::string format_float(double value) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  // An infinity would have no exponent letter to find, so number_kind rejects it before calling.
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // from_chars takes a minus sign but not a plus.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  const int length = static_cast<int>(digits.size());
  // With the digits read as a whole number, k is the power of ten that scales them and kk is where
  // the decimal point falls. For 100 the digits are "1" and the exponent 2, so k = 2 and kk = 3,
  // giving "100.0". For 2.5 they are "25" and 0, so k = -1 and kk = 1, which puts the point after
  // the first digit.
  const int k = exponent - (length - 1);
  const int kk = exponent + 1;
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // For 0.0001 the exponent is -4 and kk is -3: three zeros follow the point, then the "1".
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

double parse_double(std::string_view number) {
  // The C locale keeps '.' as the decimal point whatever the process locale is; it is created once
  // and kept.
  static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  // strtod_l needs a terminating null, which a view into the text does not have.
  const std::string copy(number);
  return strtod_l(copy.c_str(), nullptr, c_locale);
}

}  // namespace

void JsonCursor::fail(const char* at, std::string message) {
  throw Failure{at, std::move(message)};
}

// Reads *p_ unchecked, so the caller must have ruled out the end of the text.
bool JsonCursor::at_number() const {
  return *p_ == '-' || is_digit(*p_);
}

std::string_view JsonCursor::unescaped(const char* start) {
  // The content is never longer than its JSON form; string_body needs the slack past it.
  scratch_.resize(static_cast<std::size_t>(p_ - start) + kStoreSlack);
  // The second pass ends just after the same closing quote, so the caller's position is unchanged.
  p_ = start;
  char* w = scratch_.data();
  string_body<true>(w);
  return {scratch_.data(), static_cast<std::size_t>(w - scratch_.data())};
}

template <bool Store>
void JsonCursor::escape(char*& w) {
  ++p_;
  if (p_ == end_) fail(end_, "EOF while parsing a string");
  char c = *p_++;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      break;
    case 'b':
      c = '\b';
      break;
    case 'f':
      c = '\f';
      break;
    case 'n':
      c = '\n';
      break;
    case 'r':
      c = '\r';
      break;
    case 't':
      c = '\t';
      break;
    case 'u': {
      std::uint32_t cp = hex4();
      if (cp >= 0xdc00 && cp <= 0xdfff) fail(p_ - 1, "invalid unicode code point");
      if (cp >= 0xd800 && cp <= 0xdbff) {
        if (p_ == end_) fail(end_, "EOF while parsing a string");
        if (*p_ != '\\') fail(p_, "lone leading surrogate in hex escape");
        if (p_ + 1 == end_) fail(end_, "EOF while parsing a string");
        if (p_[1] != 'u') fail(p_ + 1, "lone leading surrogate in hex escape");
        p_ += 2;
        const std::uint32_t low = hex4();
        if (low < 0xdc00 || low > 0xdfff) fail(p_ - 1, "lone leading surrogate in hex escape");
        cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
      }
      if constexpr (Store) w += encode_utf8(cp, w);
      // The code point is already written, so the single-byte store below must not run.
      return;
    }
    default:
      fail(p_ - 1, "invalid escape");
  }
  if constexpr (Store) *w++ = c;
}

std::uint32_t JsonCursor::hex4() {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (p_ == end_) fail(end_, "EOF while parsing a string");
    const int digit = hex_digit_value(*p_);
    if (digit < 0) fail(p_, "unexpected end of hex escape");
    value = value << 4 | static_cast<std::uint32_t>(digit);
    ++p_;
  }
  return value;
}

// The first letter is not compared, as skip_scalar chose the word by it. What follows the word is
// left to the caller: after "nullx", p_ is at the 'x'.
void JsonCursor::literal(std::string_view word) {
  ++p_;
  for (char expected : word.substr(1)) {
    if (p_ == end_) fail(end_, "EOF while parsing a value");
    if (*p_ != expected) fail(p_, "expected ident");
    ++p_;
  }
}

bool JsonCursor::number() {
  if (*p_ == '-') ++p_;
  if (p_ == end_) fail(end_, "invalid number");
  if (*p_ == '0') {
    ++p_;
    // A leading zero stands alone: "0" and "0.5" pass, "01" fails at the '1'.
    if (p_ != end_ && is_digit(*p_)) fail(p_, "invalid number");
  } else if (is_digit(*p_)) {
    while (p_ != end_ && is_digit(*p_)) ++p_;
  } else {
    fail(p_, "invalid number");
  }
  bool whole = true;
  if (p_ != end_ && *p_ == '.') {
    whole = false;
    ++p_;
    if (p_ == end_ || !is_digit(*p_)) fail(p_, "invalid number");
    while (p_ != end_ && is_digit(*p_)) ++p_;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    // An exponent makes the number not whole even when its value is, as in 1e2.
    whole = false;
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_ || !is_digit(*p_)) fail(p_, "invalid number");
    while (p_ != end_ && is_digit(*p_)) ++p_;
  }
  return whole;
}

std::string JsonCursor::number_kind() {
  const char* start = p_;
  const bool whole = number();
  const std::string_view text(start, static_cast<std::size_t>(p_ - start));
  if (whole) {
    const bool negative = text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // Digits beyond 64 bits fail here and fall through to the floating point wording.
    if (ec == std::errc() && end == digits.data() + digits.size()) {
      if (!negative) return "integer `" + std::string(digits) + "`";
      // Negative integers reach down to -2^63. "-0" is left out and is named as floating point
      // `-0.0`.
      if (magnitude != 0 && magnitude <= std::uint64_t{1} << 63) {
        return "integer `" + std::string(text) + "`";
      }
    }
  }
  const double value = parse_double(text);
  // A number too large for a double, such as 1e999, comes back from strtod_l as infinity.
  if (std::isinf(value)) fail(p_ - 1, "number out of range");
  return "floating point `" + format_float(value) + "`";
}

void JsonCursor::skip_value() {
  // A call that threw may have left frames behind.
  frames_.clear();
  for (;;) {
    if (*p_ == '[') {
      ++p_;
      expect_more("EOF while parsing a list");
      // An empty list ends at once and never gets a frame; the same goes for an empty object
      // below.
      if (*p_ != ']') {
        open('[');
        continue;
      }
      ++p_;
    } else if (*p_ == '{') {
      ++p_;
      expect_more("EOF while parsing an object");
      if (*p_ != '}') {
        if (*p_ != '"') fail(p_, "key must be a string");
        // The key is consumed before the frame is opened, so the next turn starts at the member's
        // value, as it does for a list element.
        skip_member_key();
        open('{');
        continue;
      }
      ++p_;
    } else {
      skip_scalar();
    }
    // A value has ended: close the containers that end here, or go on to the next value.
    for (;;) {
      if (frames_.empty()) return;
      const char bracket = frames_.back().first;
      const char close = bracket == '[' ? ']' : '}';
      expect_more(bracket == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      if (*p_ == ',') {
        ++p_;
        // After a comma a list wants a value, an object its next key.
        expect_more(bracket == '[' ? "EOF while parsing a value" : "EOF while parsing an object");
        if (*p_ == close) fail(p_, "trailing comma");
        if (bracket == '{') {
          if (*p_ != '"') fail(p_, "key must be a string");
          skip_member_key();
        }
        // Leaves the inner loop only; p_ is at the next value, which the outer loop reads.
        break;
      }
      if (*p_ != close) fail(p_, bracket == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      ++p_;
      // Dropping a run at zero keeps the innermost open container at the back. The container just
      // closed is itself a finished value, so the loop goes on to what encloses it.
      if (--frames_.back().second == 0) frames_.pop_back();
    }
  }
}

// Extends the current run or starts a new one: "[[{" is held as ('[', 2), ('{', 1).
void JsonCursor::open(char bracket) {
  if (!frames_.empty() && frames_.back().first == bracket) {
    ++frames_.back().second;
  } else {
    frames_.emplace_back(bracket, 1);
  }
}

// p_ is at the opening quote of a key inside a skipped object; leaves it at the member's value.
void JsonCursor::skip_member_key() {
  ++p_;
  // Without Store nothing is written through this pointer, so null will do.
  char* none = nullptr;
  string_body<false>(none);
  expect_more("EOF while parsing an object");
  if (*p_ != ':') fail(p_, "expected `:`");
  ++p_;
  expect_more("EOF while parsing a value");
}

void JsonCursor::skip_scalar() {
  switch (*p_) {
    case '"': {
      ++p_;
      char* none = nullptr;
      string_body<false>(none);
      return;
    }
    case 'n':
      return literal("null");
    case 't':
      return literal("true");
    case 'f':
      return literal("false");
    default:
      // Any byte that starts no JSON value ends up here, including a stray ']' or ','.
      if (!at_number()) fail(p_, "expected value");
      number();
  }
}

// The header's string_body calls escape from other source files, but its body is here; without
// these two instantiations those calls would not link.
template void JsonCursor::escape<true>(char*& w);
template void JsonCursor::escape<false>(char*& w);

}  // namespace kestrand
