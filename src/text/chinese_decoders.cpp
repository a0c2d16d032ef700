#include "text/decoders.h"

#include <algorithm>
#include <cstdint>

#include "text/encoding_tables.h"

namespace kestrand::decoders {

namespace tables = encoding_tables;

namespace {

char32_t gb18030_ranges_code_point(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  const auto& ranges = tables::kGb18030Ranges;
  const auto after = std::ranges::upper_bound(ranges, pointer, {}, &tables::GbRange::pointer);
  const auto& range = *(after - 1);
  return range.code_point + (pointer - range.pointer);
}

}  // namespace

void decode_gb18030(std::string& out, std::string_view s) {
  const unsigned char* p = bytes_of(s);
  const std::size_t n = s.size();
  unsigned first = 0, second = 0, third = 0;
  std::size_t i = 0;
  while (i < n) {
    const unsigned b = p[i];
    if (third) {
      if (!in(b, 0x30, 0x39)) {
        first = second = third = 0;
        i -= 2;  // read second and third again
        put(out, kReplacementCharacter);
        continue;
      }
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
        const unsigned offset = b < 0x7F ? 0x40 : 0x41;
        cp = index_code_point(tables::kGb18030, (lead - 0x81) * 190 + (b - offset));
      }
      if (cp) {
        put(out, cp);
        ++i;
      } else {
        put(out, kReplacementCharacter);
        if (b >= 0x80) ++i;
      }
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
  if (first || second || third) put(out, kReplacementCharacter);
}

void decode_big5(std::string& out, std::string_view s) {
  const unsigned char* p = bytes_of(s);
  const std::size_t n = s.size();
  unsigned lead = 0;
  std::size_t i = 0;
  while (i < n) {
    const unsigned b = p[i];
    if (lead) {
      const unsigned l = lead;
      lead = 0;
      if (in(b, 0x40, 0x7E) || in(b, 0xA1, 0xFE)) {
        const unsigned offset = b < 0x7F ? 0x40 : 0x62;
        const std::size_t pointer = (l - 0x81) * 157 + (b - offset);
        char32_t pair_base = 0;
        char32_t mark = 0;
        switch (pointer) {
          case 1133:
            pair_base = 0xCA, mark = 0x304;
            break;
          case 1135:
            pair_base = 0xCA, mark = 0x30C;
            break;
          case 1164:
            pair_base = 0xEA, mark = 0x304;
            break;
          case 1166:
            pair_base = 0xEA, mark = 0x30C;
            break;
          default:
            break;
        }
        if (pair_base) {
          put(out, pair_base);
          put(out, mark);
          ++i;
          continue;
        }
        if (const char32_t cp = index_code_point(tables::kBig5, pointer)) {
          put(out, cp);
          ++i;
          continue;
        }
      }
      put(out, kReplacementCharacter);
      if (b >= 0x80) ++i;
      continue;
    }
    ++i;
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (in(b, 0x81, 0xFE)) {
      lead = b;
    } else {
      put(out, kReplacementCharacter);
    }
  }
  if (lead) put(out, kReplacementCharacter);
}

}  // namespace kestrand::decoders
