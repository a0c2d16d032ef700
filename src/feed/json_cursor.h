// SPDX-License-Identifier: GPL-3.0-or-later
// The steps of reading JSON text that the feed reader takes: whitespace (counting the lines),
// strings with their escapes, numbers, literals, and whole values passed over unread. A failure is
// thrown with the byte where it was detected; the reader's entry point catches it and locates it
// (no failure leaves the reader as an exception).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "feed/read_error.h"

namespace kestrand {

class JsonCursor {
 public:
  struct Failure {
    const char* at;  // the offending byte, or the end of the text
    std::string message;
  };

  /// With Store, string_body writes whole blocks of 16 bytes: up to this many bytes past the
  /// content it writes. Every buffer that receives a string's content has this much room past
  /// the most content the reader can put into it.
  static constexpr std::size_t kStoreSlack = 16;

 protected:
  JsonCursor() = default;

  /// The cursor reads [begin, end) next, on line `line`.
  void start(const char* begin, const char* end, std::size_t line) {
    p_ = begin;
    end_ = end;
    line_ = line;
    line_start_ = nullptr;
  }

  [[noreturn]] static void fail(const char* at, std::string message);

  /// Whitespace holds every line feed outside a failure, so the lines are counted here.
  void skip_ws() {
    if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') return;
#ifdef __SSE2__
    // The feed is pretty-printed: a line feed and an indent stand before every key.
    while (end_ - p_ >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
      const __m128i newline = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
      const __m128i space =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), newline),
                       _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
      const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(space)) & 0xffffu;
      unsigned lines = static_cast<unsigned>(_mm_movemask_epi8(newline));
      const int run = other != 0 ? std::countr_zero(other) : 16;
      lines &= (1u << run) - 1;
      if (lines != 0) {
        line_start_ = p_ + (32 - std::countl_zero(lines));
        // Mostly one line feed: cheaper than a popcount that the target may lack.
        for (; lines != 0; lines &= lines - 1) ++line_;
      }
      p_ += run;
      if (other != 0) return;
    }
#endif
    for (; p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'); ++p_) {
      if (*p_ == '\n') {
        ++line_;
        line_start_ = p_ + 1;
      }
    }
  }

  void expect_more(const char* message) {
    skip_ws();
    if (p_ == end_) fail(end_, message);
  }

  /// p_ is at a value: whether it starts a number.
  bool at_number() const;

  /// p_ is just after an opening quote; leaves it just after the closing one. With Store the
  /// unescaped content goes to `w`. Returns whether the string held an escape.
  template <bool Store>
  bool string_body(char*& w) {
    bool escaped = false;
    for (;;) {
      p_ = plain_run<Store>(p_, end_, w);
      if (*p_ == '"') {
        ++p_;
        return escaped;
      }
      if (*p_ != '\\') fail(p_, "control character (\\u0000-\\u001F) found while parsing a string");
      escaped = true;
      escape<Store>(w);
    }
  }

  /// p_ is just after the closing quote of a string whose content starts at `start`. Returns the
  /// content unescaped, in a buffer of the cursor's own, valid until the next call.
  std::string_view unescaped(const char* start);

  /// p_ is at the first letter of `word` (null, true or false); leaves it after the word.
  void literal(std::string_view word);
  /// p_ is at '-' or a digit; leaves it after the number. Returns whether it is a whole number.
  bool number();
  /// p_ is at a number where a string, record or list was due; returns how it is named.
  std::string number_kind();
  /// p_ is at a value that is not read. Passes over it, checking its syntax; nesting is kept as
  /// runs of equal brackets, so any depth costs a few bytes and no stack.
  void skip_value();

  const char* p_ = nullptr;
  const char* end_ = nullptr;
  std::size_t line_ = 1;              // the line of p_, counted from 1
  const char* line_start_ = nullptr;  // where it starts; null: before the text being read

 private:
  static bool is_special(char c) {
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
  }

  // Where the next special byte (a quote, a backslash or a control character) stands in [p, end);
  // a text that ends first fails as an unterminated string. The bytes before it are string content
  // as they are: with Store they are copied to `w` too (see kStoreSlack), and `w` is left after
  // them.
  template <bool Store>
  static const char* plain_run(const char* p, const char* end, [[maybe_unused]] char*& w) {
    // Through a local: a store of text through `w` may alias `w` itself, which would keep it in
    // memory across the loop.
    [[maybe_unused]] char* out = w;
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control_max = _mm_set1_epi8(0x1f);
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if constexpr (Store) _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      const __m128i hits =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                       _mm_cmpeq_epi8(_mm_min_epu8(v, control_max), v));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
      if (mask != 0) {
        const int at = std::countr_zero(mask);
        if constexpr (Store) w = out + at;
        return p + at;
      }
      p += 16;
      if constexpr (Store) out += 16;
    }
#endif
    for (; p != end && !is_special(*p); ++p) {
      if constexpr (Store) *out++ = *p;
    }
    if constexpr (Store) w = out;
    if (p == end) fail(end, "EOF while parsing a string");
    return p;
  }

  // p_ is at a backslash inside a string.
  template <bool Store>
  void escape(char*& w);
  std::uint32_t hex4();
  void open(char bracket);
  void skip_member_key();
  void skip_scalar();

  std::string scratch_;
  std::vector<std::pair<char, std::size_t>> frames_;
};

}  // namespace kestrand
