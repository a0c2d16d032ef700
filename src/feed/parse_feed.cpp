#include "feed/parse_feed.h"

#include <locale.h>
#include <stdlib.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "text/hex.h"
#include "text/utf8.h"

namespace kestrand {

namespace {

constexpr std::array<std::string_view, 8> field_names = {
    "Civilite",        "Nom",         "Prenom",   "Mandat",
    "Circonscription", "Departement", "Candidat", "DatePublication"};

int field_index(std::string_view key) {
  switch (key.size()) {
    case 3:
      return key == "Nom" ? 1 : -1;
    case 6:
      return key == "Prenom" ? 2 : key == "Mandat" ? 3 : -1;
    case 8:
      return key == "Civilite" ? 0 : key == "Candidat" ? 6 : -1;
    case 11:
      return key == "Departement" ? 5 : -1;
    case 15:
      return key == "Circonscription" ? 4 : key == "DatePublication" ? 7 : -1;
    default:
      return -1;
  }
}

struct Failure {
  const char* at;  // the offending byte, or the end of the text
  std::string message;
};

[[noreturn]] void fail(const char* at, std::string message) {
  throw Failure{at, std::move(message)};
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_special(char c) {
  return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

// With Store, plain_run writes whole blocks of 16 bytes: up to this many bytes past the content it
// copies. Every buffer that receives a string's content has this much room past the most content
// the reader can put into it.
constexpr std::size_t kStoreSlack = 16;

// Where the next special byte (a quote, a backslash or a control character) stands in [p, end),
// or `end`: the bytes before it are string content as they are. With Store they are copied to
// `w` too (see kStoreSlack).
template <bool Store>
const char* plain_run(const char* p, const char* end, [[maybe_unused]] char* w) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control_max = _mm_set1_epi8(0x1f);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if constexpr (Store) _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_cmpeq_epi8(_mm_min_epu8(v, control_max), v));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
    if constexpr (Store) w += 16;
  }
#endif
  for (; p != end && !is_special(*p); ++p) {
    if constexpr (Store) *w++ = *p;
  }
  return p;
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
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  const int length = static_cast<int>(digits.size());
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
  static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  const std::string copy(number);
  return strtod_l(copy.c_str(), nullptr, c_locale);
}

class Reader {
 public:
  explicit Reader(std::string_view text)
      : begin_(text.data()),
        p_(begin_),
        end_(begin_ + text.size()),
        // Field text is never longer than its JSON form: the input's size, with the slack.
        builder_(text.size(), text.size() + kStoreSlack) {
    w_ = builder_.text();
  }

  RecordList read() && {
    while (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    skip_ws();
    if (p_ == end_) fail(end_, "EOF while parsing a value");
    if (*p_ != '[') invalid_type("a sequence");
    ++p_;
    skip_ws();
    if (p_ == end_) fail(end_, "EOF while parsing a list");
    if (*p_ != ']') {
      for (;;) {
        record();
        skip_ws();
        if (p_ == end_) fail(end_, "EOF while parsing a list");
        if (*p_ == ',') {
          ++p_;
          skip_ws();
          if (p_ == end_) fail(end_, "EOF while parsing a value");
          if (*p_ == ']') fail(p_, "trailing comma");
          continue;
        }
        if (*p_ == ']') break;
        fail(p_, "expected `,` or `]`");
      }
    }
    ++p_;
    skip_ws();
    if (p_ != end_) fail(p_, "trailing characters");
    return std::move(builder_).finish(w_);
  }

 private:
  void skip_ws() {
    if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') return;
#ifdef __SSE2__
    // The feed is pretty-printed: a line feed and an indent stand before every key.
    while (end_ - p_ >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
      const __m128i space = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
      const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(space)) & 0xffffu;
      if (other != 0) {
        p_ += std::countr_zero(other);
        return;
      }
      p_ += 16;
    }
#endif
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  void expect_more(const char* message) {
    skip_ws();
    if (p_ == end_) fail(end_, message);
  }

  void record() {
    if (*p_ == '{') {
      object_record();
    } else if (*p_ == '[') {
      array_record();
    } else {
      invalid_type("struct Signature");
    }
  }

  void object_record() {
    builder_.begin(w_);
    unsigned seen = 0;
    int likely = 0;
    ++p_;
    expect_more("EOF while parsing an object");
    if (*p_ != '}') {
      if (*p_ != '"') fail(p_, "key must be a string");
      for (;;) {
        const int field = key(likely);
        likely = field + 1;
        if (field >= 0) {
          if (seen & (1u << field)) {
            fail(p_ - 1, "duplicate field `" + std::string(field_names[field]) + "`");
          }
          seen |= 1u << field;
        }
        expect_more("EOF while parsing an object");
        if (*p_ != ':') fail(p_, "expected `:`");
        ++p_;
        expect_more("EOF while parsing a value");
        if (field >= 0) {
          field_value(field);
        } else {
          skip_value();
        }
        expect_more("EOF while parsing an object");
        if (*p_ == ',') {
          ++p_;
          expect_more("EOF while parsing a value");
          if (*p_ == '}') fail(p_, "trailing comma");
          if (*p_ != '"') fail(p_, "key must be a string");
          continue;
        }
        if (*p_ == '}') break;
        fail(p_, "expected `,` or `}`");
      }
    }
    if (seen != 0xffu) {
      const int missing = std::countr_one(seen);
      fail(p_, "missing field `" + std::string(field_names[missing]) + "`");
    }
    ++p_;
    builder_.commit(w_);
  }

  void array_record() {
    builder_.begin(w_);
    int count = 0;
    ++p_;
    expect_more("EOF while parsing a list");
    if (*p_ != ']') {
      for (;;) {
        if (count == 8) fail(p_, "trailing characters");
        field_value(count++);
        expect_more("EOF while parsing a list");
        if (*p_ == ',') {
          ++p_;
          expect_more("EOF while parsing a value");
          if (*p_ == ']') fail(p_, "trailing comma");
          continue;
        }
        if (*p_ == ']') break;
        fail(p_, "expected `,` or `]`");
      }
    }
    if (count < 8) {
      fail(p_, "invalid length " + std::to_string(count) +
                   ", expected struct Signature with 8 elements");
    }
    ++p_;
    builder_.commit(w_);
  }

  // p_ is at the value of field `index`. Copies the string's content into the list's text buffer.
  void field_value(int index) {
    if (*p_ != '"') invalid_type("a string");
    ++p_;
    char* start = w_;
    string_body<true>(w_);
    builder_.field(index, static_cast<std::size_t>(w_ - start));
  }

  // p_ is at the opening quote of a key; returns the field it names, or -1. Feeds write the fields
  // in declaration order, so the field after the previous one (`likely`) is tried first.
  int key(int likely) {
    if (likely >= 0 && likely < static_cast<int>(field_names.size())) {
      const std::string_view name = field_names[static_cast<std::size_t>(likely)];
      if (static_cast<std::size_t>(end_ - p_) > name.size() + 1 && p_[name.size() + 1] == '"' &&
          std::memcmp(p_ + 1, name.data(), name.size()) == 0) {
        p_ += name.size() + 2;
        return likely;
      }
    }
    const char* start = ++p_;
    char* none = nullptr;
    if (!string_body<false>(none)) {
      return field_index({start, static_cast<std::size_t>(p_ - 1 - start)});
    }
    return field_index(unescaped(start));
  }

  // p_ is just after an opening quote; leaves it just after the closing one. With Store the
  // unescaped content goes to `w`. Returns whether the string held an escape.
  template <bool Store>
  bool string_body(char*& w) {
    bool escaped = false;
    for (;;) {
      const char* special = plain_run<Store>(p_, end_, w);
      if constexpr (Store) w += special - p_;
      p_ = special;
      if (p_ == end_) fail(end_, "EOF while parsing a string");
      if (*p_ == '"') {
        ++p_;
        return escaped;
      }
      if (*p_ != '\\') fail(p_, "control character (\\u0000-\\u001F) found while parsing a string");
      escaped = true;
      escape<Store>(w);
    }
  }

  // p_ is just after the closing quote of a string whose content starts at `start`. Returns the
  // content unescaped, in scratch_ (made here with its slack: the content is never longer than
  // its JSON form).
  std::string_view unescaped(const char* start) {
    scratch_.resize(static_cast<std::size_t>(p_ - start) + kStoreSlack);
    p_ = start;
    char* w = scratch_.data();
    string_body<true>(w);
    return {scratch_.data(), static_cast<std::size_t>(w - scratch_.data())};
  }

  // p_ is at a backslash inside a string.
  template <bool Store>
  void escape(char*& w) {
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
        return;
      }
      default:
        fail(p_ - 1, "invalid escape");
    }
    if constexpr (Store) *w++ = c;
  }

  std::uint32_t hex4() {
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

  void literal(std::string_view word) {
    ++p_;
    for (char expected : word.substr(1)) {
      if (p_ == end_) fail(end_, "EOF while parsing a value");
      if (*p_ != expected) fail(p_, "expected ident");
      ++p_;
    }
  }

  // p_ is at '-' or a digit; leaves it after the number. Returns whether it is a whole number.
  bool number() {
    if (*p_ == '-') ++p_;
    if (p_ == end_) fail(end_, "invalid number");
    if (*p_ == '0') {
      ++p_;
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
      whole = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) fail(p_, "invalid number");
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    return whole;
  }

  // p_ is at a number where a string, record or list was due; returns how it is named.
  std::string number_kind() {
    const char* start = p_;
    const bool whole = number();
    const std::string_view text(start, static_cast<std::size_t>(p_ - start));
    if (whole) {
      const bool negative = text.front() == '-';
      const std::string_view digits = negative ? text.substr(1) : text;
      std::uint64_t magnitude = 0;
      const auto [end, ec] =
          std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
      if (ec == std::errc() && end == digits.data() + digits.size()) {
        if (!negative) return "integer `" + std::string(digits) + "`";
        if (magnitude != 0 && magnitude <= std::uint64_t{1} << 63) {
          return "integer `" + std::string(text) + "`";
        }
      }
    }
    const double value = parse_double(text);
    if (std::isinf(value)) fail(p_ - 1, "number out of range");
    return "floating point `" + format_float(value) + "`";
  }

  // p_ is at a value that is not the kind `expected` names; fails with its kind. Lists and
  // objects are named by their opening bracket, other values are read first.
  [[noreturn]] void invalid_type(std::string_view expected) {
    const std::string tail = ", expected " + std::string(expected);
    std::string kind;
    switch (*p_) {
      case '[':
        fail(p_, "invalid type: sequence" + tail);
      case '{':
        fail(p_, "invalid type: map" + tail);
      case 'n':
        literal("null");
        kind = "null";
        break;
      case 't':
        literal("true");
        kind = "boolean `true`";
        break;
      case 'f':
        literal("false");
        kind = "boolean `false`";
        break;
      case '"': {
        const char* start = ++p_;
        char* none = nullptr;
        string_body<false>(none);
        kind = "string ";
        append_quoted(kind, unescaped(start));
        break;
      }
      default:
        if (*p_ != '-' && !is_digit(*p_)) fail(p_, "expected value");
        kind = number_kind();
    }
    fail(p_ - 1, "invalid type: " + kind + tail);
  }

  // p_ is at a value under an unknown key. Passes over it, checking its syntax; nesting is kept
  // as runs of equal brackets, so any depth costs a few bytes and no stack.
  void skip_value() {
    frames_.clear();
    for (;;) {
      if (*p_ == '[') {
        ++p_;
        expect_more("EOF while parsing a list");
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
          break;
        }
        if (*p_ != close) fail(p_, bracket == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
        ++p_;
        if (--frames_.back().second == 0) frames_.pop_back();
      }
    }
  }

  void open(char bracket) {
    if (!frames_.empty() && frames_.back().first == bracket) {
      ++frames_.back().second;
    } else {
      frames_.emplace_back(bracket, 1);
    }
  }

  // p_ is at the opening quote of a key inside a skipped object; leaves it at the member's value.
  void skip_member_key() {
    ++p_;
    char* none = nullptr;
    string_body<false>(none);
    expect_more("EOF while parsing an object");
    if (*p_ != ':') fail(p_, "expected `:`");
    ++p_;
    expect_more("EOF while parsing a value");
  }

  void skip_scalar() {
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
        if (*p_ != '-' && !is_digit(*p_)) fail(p_, "expected value");
        number();
    }
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  RecordListBuilder builder_;
  char* w_ = nullptr;
  std::string scratch_;
  std::vector<std::pair<char, std::size_t>> frames_;
};

ReadError locate(std::string_view text, const Failure& failure) {
  const std::size_t at = static_cast<std::size_t>(failure.at - text.data());
  const std::string_view before = text.substr(0, at);
  const std::size_t last_newline = before.rfind('\n');
  const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  std::size_t line = 1;
  for (char c : before.substr(0, line_start)) line += c == '\n';
  const std::size_t column = at < text.size() ? at - line_start + 1 : at - line_start;
  return ReadError{failure.message, line, column};
}

}  // namespace

std::expected<RecordList, ReadError> parse_feed(std::string_view text) {
  try {
    return Reader(text).read();
  } catch (const Failure& failure) {
    return std::unexpected(locate(text, failure));
  }
}

}  // namespace kestrand
