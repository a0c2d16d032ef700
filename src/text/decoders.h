// SPDX-License-Identifier: GPL-3.0-or-later
// The decoders of the Encoding Standard's legacy multi-byte encodings, one file per family
// (Chinese, Japanese, Korean), and the steps that every decoder here shares. Within text/ only:
// the entry points are decode and BodyDecoder (text/text_decoder.h).
//
// In the multi-byte decoders, leaving the position where it is reads the byte again (the
// standard's "prepend byte"); an ASCII byte that broke a pair is always read again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/text_decoder.h"
#include "text/utf8.h"

namespace kestrand::decoders {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

inline void put(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, encode_utf8(cp, bytes));
}

/// Puts the code point, or U+FFFD for 0 (an index's "no code point").
inline void put_or_replace(std::string& out, char32_t cp) {
  put(out, cp ? cp : kReplacementCharacter);
}

constexpr bool in(unsigned byte, unsigned low, unsigned high) {
  return byte >= low && byte <= high;
}

template <class Table>
char32_t index_code_point(const Table& table, std::size_t pointer) {
  return pointer < table.size() ? table[pointer] : 0;
}

/// The end of a pair whose second byte `b` stands at `i`: puts `cp`, or U+FFFD when the pair has no
/// code point (0). The second byte is taken, unless it is ASCII that broke the pair: then it is
/// read again.
inline void end_pair(std::string& out, char32_t cp, unsigned b, std::size_t& i) {
  if (cp) {
    put(out, cp);
    ++i;
    return;
  }
  put(out, kReplacementCharacter);
  if (b >= 0x80) ++i;
}

inline const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Every decoder appends the UTF-8 text of `s` to `out` and returns how many bytes of `s` it
// decoded. With `last`, `s` ends the input and all of it is decoded. Without, more input follows:
// a sequence that `s` leaves unfinished is not decoded, and the return value is where it starts;
// the caller passes those bytes again in front of the next ones. Nothing is written for them, so
// that the text of the pieces is the text of the whole input.

/// The loop of an encoding whose characters are one byte or a pair of a lead and a trail byte.
/// `single(out, b)` writes the byte `b` that stands alone and returns true, or returns false when
/// `b` leads a pair. `pair(out, lead, b)` returns the pair's code point (0: none); a pair that
/// stands for two code points writes the first itself and returns the second.
template <class Single, class Pair>
std::size_t decode_pairs(std::string& out, std::string_view s, bool last, Single single,
                         Pair pair) {
  const unsigned char* p = bytes_of(s);
  unsigned lead = 0;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned b = p[i];
    if (lead) {
      const unsigned l = lead;
      lead = 0;
      end_pair(out, pair(out, l, b), b, i);
      continue;
    }
    ++i;
    if (!single(out, b)) lead = b;
  }
  if (!lead) return s.size();
  if (!last) return s.size() - 1;
  put(out, kReplacementCharacter);
  return s.size();
}

std::size_t decode_gb18030(std::string& out, std::string_view s, bool last);  // gbk too
std::size_t decode_big5(std::string& out, std::string_view s, bool last);
std::size_t decode_euc_jp(std::string& out, std::string_view s, bool last);
/// ISO-2022-JP's mode outlives a sequence: `state` carries it from one piece to the next.
std::size_t decode_iso_2022_jp(std::string& out, std::string_view s, bool last,
                               DecoderState& state);
std::size_t decode_shift_jis(std::string& out, std::string_view s, bool last);
std::size_t decode_euc_kr(std::string& out, std::string_view s, bool last);

}  // namespace kestrand::decoders
