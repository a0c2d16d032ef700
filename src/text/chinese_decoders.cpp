// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/decoders.h"

#include <algorithm>
#include <cstdint>

#include "text/encoding_tables.h"

namespace kestrand::decoders {

namespace tables = encoding_tables;

namespace {

// Turns GB18030 and Big5 bytes into UTF-8. decode_gb18030 runs its own loop, holding up to three
// bytes, because a character takes one, two or four; pairs go through an index, four-byte
// sequences through the ranges here, where 0 means no code point. decode_big5 only supplies the
// rules for single bytes and pairs to decode_pairs.
char32_t gb18030_ranges_code_point(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  const auto& ranges = tables::kGb18030Ranges;
  // Finds the first range that starts beyond the pointer; the one before it covers the pointer.
  // The table must be sorted and start at 0, or the step back would leave it.
  const auto after = std::ranges::upper_bound(ranges, pointer, {}, &tables::GbRange::pointer);
  const auto& range = *(after - 1);
  return range.code_point + (pointer - range.pointer);
}

}  // namespace

std::size_t decode_gb18030(std::string& out, std::string_view s, bool last) {
  const unsigned char* p = bytes_of(s);
  const std::size_t n = s.size();
  unsigned first = 0, second = 0, third = 0;
  std::size_t i = 0;
  std::size_t start = 0;  // where the sequence being read began
  while (i < n) {
    if (!first) start = i;
    const unsigned b = p[i];
    if (third) {
      if (!in(b, 0x30, 0x39)) {
        first = second = third = 0;
        // Only the first byte is given up: 81 30 81 41 yields U+FFFD, then "0", then the pair 81
        // 41.
        i -= 2;  // read second and third again
        put(out, kReplacementCharacter);
        continue;
      }
      // Mixed-radix number of the four bytes: 90 30 81 30 gives 15 * 12600 = 189000, the first
      // pointer past the rejected gap.
      const std::uint32_t pointer =
          (first - 0x81) * 12600 + (second - 0x30) * 1260 + (third - 0x81) * 10 + (b - 0x30);
      first = second = third = 0;
      ++i;
      put_or_replace(out, gb18030_ranges_code_point(pointer));
      continue;
    }
    if (second) {
      if (in(b, 0x81, 0xFE)) {
        third = b;
        ++i;
        continue;
      }
      first = second = 0;
      i -= 1;  // read second again
      put(out, kReplacementCharacter);
      continue;
    }
    if (first) {
      if (in(b, 0x30, 0x39)) {
        second = b;
        ++i;
        continue;
      }
      const unsigned lead = first;
      first = 0;
      char32_t cp = 0;
      if (in(b, 0x40, 0x7E) || in(b, 0x80, 0xFE)) {
        // Trail bytes skip 0x7F, so 0x7E gives 62 and 0x80 gives 63.
        const unsigned offset = b < 0x7F ? 0x40 : 0x41;
        cp = index_code_point(tables::kGb18030, (lead - 0x81) * 190 + (b - offset));
      }
      end_pair(out, cp, b, i);
      continue;
    }
    ++i;
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (b == 0x80) {
      put(out, 0x20AC);
    } else if (b == 0xFF) {
      put(out, kReplacementCharacter);
    } else {
      first = b;
    }
  }
  if (!first) return n;
  // Up to three held bytes go back to the caller: "A" 81 30 returns 1.
  if (!last) return start;
  put(out, kReplacementCharacter);
  return n;
}

std::size_t decode_big5(std::string& out, std::string_view s, bool last) {
  const auto single = [](std::string& out, unsigned b) {
    if (in(b, 0x81, 0xFE)) return false;
    put(out, b < 0x80 ? b : kReplacementCharacter);
    return true;
  };
  const auto pair = [](std::string& out, unsigned l, unsigned b) -> char32_t {
    if (!in(b, 0x40, 0x7E) && !in(b, 0xA1, 0xFE)) return 0;
    // Closes the gap between the trail ranges: 0x7E gives 62, 0xA1 gives 63.
    const unsigned offset = b < 0x7F ? 0x40 : 0x62;
    const std::size_t pointer = (l - 0x81) * 157 + (b - offset);
    // Four pointers stand for a letter and a combining mark.
    switch (pointer) {
      // Bytes 88 62 give 7 * 157 + 34 = 1133. The letter is written here; the returned mark is
      // written by end_pair, which also takes the trail byte.
      case 1133:
        put(out, 0xCA);
        return 0x304;
      case 1135:
        put(out, 0xCA);
        return 0x30C;
      case 1164:
        put(out, 0xEA);
        return 0x304;
      case 1166:
        put(out, 0xEA);
        return 0x30C;
      default:
        return index_code_point(tables::kBig5, pointer);
    }
  };
  return decode_pairs(out, s, last, single, pair);
}

}  // namespace kestrand::decoders
