// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrand {

std::size_t ascii_run(const unsigned char* p, std::size_t n) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 32 <= n; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    const int high = _mm_movemask_epi8(_mm_or_si128(a, b));
    // i stays at the start of the block; the loops below find the exact byte.
    if (high) break;
  }
#endif
  for (; i + 8 <= n; i += 8) {
    std::uint64_t a;
    std::memcpy(&a, p + i, 8);
    if (a & kHighBits) {
      if constexpr (std::endian::native == std::endian::little) {
        // The lowest set bit belongs to the first non-ASCII byte: bit 23 gives 23 / 8 = 2.
        return i + std::countr_zero(a & kHighBits) / 8;
      }
      break;
    }
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

std::size_t valid_utf8_prefix(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (;;) {
    // Text is mostly ASCII with a letter of two bytes here and there: a block of 16 at a time,
    // straight to the next byte with its high bit set.
#if defined(__SSE2__)
    while (n - i >= 16) {
      const unsigned high = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
      if (high != 0) {
        i += static_cast<std::size_t>(std::countr_zero(high));
        break;
      }
      i += 16;
    }
#endif
    while (i < n && p[i] < 0x80) ++i;
    if (i >= n) return n;
    const std::size_t length = next_code_point(bytes.substr(i)).length;
    if (length == 0) return i;
    i += length;
  }
}

}  // namespace kestrand
