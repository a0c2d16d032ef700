#include "text/text_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "text/encoding_tables.h"
#include "text/utf8.h"

namespace kestrand {
namespace {

namespace tables = encoding_tables;

constexpr char32_t replacement_character = 0xFFFD;

void put(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, encode_utf8(cp, bytes));
}

// Puts the code point, or U+FFFD for 0 (an index's "no code point").
void put_or_replace(std::string& out, char32_t cp) {
  put(out, cp ? cp : replacement_character);
}

constexpr bool in(unsigned byte, unsigned low, unsigned high) {
  return byte >= low && byte <= high;
}

template <class Table>
char32_t index_code_point(const Table& table, std::size_t pointer) {
  return pointer < table.size() ? table[pointer] : 0;
}

const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

void decode_utf8(std::string& out, std::string_view s) {
  const unsigned char* p = bytes_of(s);
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t valid = valid_utf8_prefix(s.substr(i));
    out.append(s.substr(i, valid));
    i += valid;
    if (i >= n) break;
    // A broken sequence: its lead and the continuation bytes that still fitted make one U+FFFD;
    // the byte that did not fit starts afresh.
    const Utf8Lead lead = utf8_lead(p[i++]);
    if (lead.needed > 0 && i < n && in(p[i], lead.lower, lead.upper)) {
      ++i;
      for (unsigned seen = 1; seen < lead.needed && i < n && in(p[i], 0x80, 0xBF); ++seen) ++i;
    }
    put(out, replacement_character);
  }
}

void decode_utf16(std::string& out, std::string_view s, bool big_endian) {
  const unsigned char* p = bytes_of(s);
  const std::size_t n = s.size();
  char32_t lead_surrogate = 0;
  std::size_t i = 0;
  while (i + 1 < n) {
    const char32_t unit = big_endian ? (p[i] << 8 | p[i + 1]) : (p[i + 1] << 8 | p[i]);
    if (lead_surrogate) {
      const char32_t lead = lead_surrogate;
      lead_surrogate = 0;
      if (in(unit, 0xDC00, 0xDFFF)) {
        put(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        i += 2;
      } else {
        put(out, replacement_character);  // the unit is read again
      }
      continue;
    }
    i += 2;
    if (in(unit, 0xD800, 0xDBFF)) {
      lead_surrogate = unit;
    } else if (in(unit, 0xDC00, 0xDFFF)) {
      put(out, replacement_character);
    } else {
      put(out, unit);
    }
  }
  if (lead_surrogate || i < n) put(out, replacement_character);
}

template <class Upper>
void decode_single_byte(std::string& out, std::string_view s, Upper upper) {
  const unsigned char* p = bytes_of(s);
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t run = ascii_run(p + i, n - i);
    out.append(s.substr(i, run));
    i += run;
    for (; i < n && p[i] >= 0x80; ++i) put_or_replace(out, upper(p[i]));
  }
}

char32_t gb18030_ranges_code_point(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  const auto& ranges = tables::gb18030_ranges;
  const auto after = std::ranges::upper_bound(ranges, pointer, {}, &tables::GbRange::pointer);
  const auto& range = *(after - 1);
  return range.code_point + (pointer - range.pointer);
}

// In the legacy multi-byte decoders below, leaving `i` where it is reads the byte again
// (the standard's "prepend byte"); an ASCII byte that broke a pair is always read again.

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
        put(out, replacement_character);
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
      put(out, replacement_character);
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
        cp = index_code_point(tables::gb18030, (lead - 0x81) * 190 + (b - offset));
      }
      if (cp) {
        put(out, cp);
        ++i;
      } else {
        put(out, replacement_character);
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
      put(out, replacement_character);
    } else {
      first = b;
    }
  }
  if (first || second || third) put(out, replacement_character);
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
        if (const char32_t cp = index_code_point(tables::big5, pointer)) {
          put(out, cp);
          ++i;
          continue;
        }
      }
      put(out, replacement_character);
      if (b >= 0x80) ++i;
      continue;
    }
    ++i;
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (in(b, 0x81, 0xFE)) {
      lead = b;
    } else {
      put(out, replacement_character);
    }
  }
  if (lead) put(out, replacement_character);
}

void decode_euc_jp(std::string& out, std::string_view s) {
  const unsigned char* p = bytes_of(s);
  const std::size_t n = s.size();
  unsigned lead = 0;
  bool jis0212 = false;
  std::size_t i = 0;
  while (i < n) {
    const unsigned b = p[i];
    if (lead == 0x8E && in(b, 0xA1, 0xDF)) {
      lead = 0;
      put(out, 0xFF61 - 0xA1 + b);
      ++i;
      continue;
    }
    if (lead == 0x8F && in(b, 0xA1, 0xFE)) {
      jis0212 = true;
      lead = b;
      ++i;
      continue;
    }
    if (lead) {
      const unsigned l = lead;
      lead = 0;
      char32_t cp = 0;
      if (in(l, 0xA1, 0xFE) && in(b, 0xA1, 0xFE)) {
        const std::size_t pointer = (l - 0xA1) * 94 + (b - 0xA1);
        cp = jis0212 ? index_code_point(tables::jis0212, pointer)
                     : index_code_point(tables::jis0208, pointer);
      }
      jis0212 = false;
      if (cp) {
        put(out, cp);
        ++i;
      } else {
        put(out, replacement_character);
        if (b >= 0x80) ++i;
      }
      continue;
    }
    ++i;
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (b == 0x8E || b == 0x8F || in(b, 0xA1, 0xFE)) {
      lead = b;
    } else {
      put(out, replacement_character);
    }
  }
  if (lead) put(out, replacement_character);
}

void decode_shift_jis(std::string& out, std::string_view s) {
  const unsigned char* p = bytes_of(s);
  const std::size_t n = s.size();
  unsigned lead = 0;
  std::size_t i = 0;
  while (i < n) {
    const unsigned b = p[i];
    if (lead) {
      const unsigned l = lead;
      lead = 0;
      if (in(b, 0x40, 0x7E) || in(b, 0x80, 0xFC)) {
        const unsigned offset = b < 0x7F ? 0x40 : 0x41;
        const unsigned lead_offset = l < 0xA0 ? 0x81 : 0xC1;
        const std::size_t pointer = (l - lead_offset) * 188 + (b - offset);
        char32_t cp = 0;
        if (in(pointer, 8836, 10715)) {
          cp = 0xE000 - 8836 + pointer;  // the private use area
        } else {
          cp = index_code_point(tables::jis0208, pointer);
        }
        if (cp) {
          put(out, cp);
          ++i;
          continue;
        }
      }
      put(out, replacement_character);
      if (b >= 0x80) ++i;
      continue;
    }
    ++i;
    if (b <= 0x80) {
      put(out, b);
    } else if (in(b, 0xA1, 0xDF)) {
      put(out, 0xFF61 - 0xA1 + b);
    } else if (in(b, 0x81, 0x9F) || in(b, 0xE0, 0xFC)) {
      lead = b;
    } else {
      put(out, replacement_character);
    }
  }
  if (lead) put(out, replacement_character);
}

void decode_euc_kr(std::string& out, std::string_view s) {
  const unsigned char* p = bytes_of(s);
  const std::size_t n = s.size();
  unsigned lead = 0;
  std::size_t i = 0;
  while (i < n) {
    const unsigned b = p[i];
    if (lead) {
      const unsigned l = lead;
      lead = 0;
      char32_t cp = 0;
      if (in(b, 0x41, 0xFE)) cp = index_code_point(tables::euc_kr, (l - 0x81) * 190 + (b - 0x41));
      if (cp) {
        put(out, cp);
        ++i;
      } else {
        put(out, replacement_character);
        if (b >= 0x80) ++i;
      }
      continue;
    }
    ++i;
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (in(b, 0x81, 0xFE)) {
      lead = b;
    } else {
      put(out, replacement_character);
    }
  }
  if (lead) put(out, replacement_character);
}

void decode_iso_2022_jp(std::string& out, std::string_view s) {
  enum class State { ascii, roman, katakana, lead_byte, trail_byte, escape_start, escape };
  const unsigned char* p = bytes_of(s);
  const std::size_t n = s.size();
  constexpr int end = -1;
  State state = State::ascii;
  State output_state = State::ascii;
  unsigned lead = 0;
  bool output = false;  // the standard's "output flag": text came since the last escape
  std::size_t i = 0;
  for (;;) {
    const int b = i < n ? p[i] : end;
    switch (state) {
      case State::ascii:
      case State::roman:
      case State::katakana:
      case State::lead_byte:
        if (b == 0x1B) {
          state = State::escape_start;
          ++i;
          continue;
        }
        if (b == end) return;
        output = false;
        ++i;
        if (state == State::lead_byte) {
          if (in(b, 0x21, 0x7E)) {
            lead = b;
            state = State::trail_byte;
          } else {
            put(out, replacement_character);
          }
        } else if (state == State::katakana) {
          put(out, in(b, 0x21, 0x5F) ? 0xFF61 - 0x21 + b : replacement_character);
        } else if (b > 0x7F || b == 0x0E || b == 0x0F) {
          put(out, replacement_character);
        } else if (state == State::roman && b == 0x5C) {
          put(out, 0xA5);
        } else if (state == State::roman && b == 0x7E) {
          put(out, 0x203E);
        } else {
          put(out, b);
        }
        continue;
      case State::trail_byte:
        if (b == 0x1B) {
          state = State::escape_start;
          ++i;
          put(out, replacement_character);
          continue;
        }
        state = State::lead_byte;
        if (in(b, 0x21, 0x7E)) {
          ++i;
          put_or_replace(out, index_code_point(tables::jis0208, (lead - 0x21) * 94 + (b - 0x21)));
          continue;
        }
        if (b != end) ++i;
        put(out, replacement_character);
        continue;
      case State::escape_start:
        if (b == 0x24 || b == 0x28) {
          lead = b;
          state = State::escape;
          ++i;
          continue;
        }
        output = false;
        state = output_state;
        put(out, replacement_character);
        continue;
      case State::escape: {
        const unsigned l = lead;
        lead = 0;
        std::optional<State> next;
        if (l == 0x28 && b == 0x42) next = State::ascii;
        if (l == 0x28 && b == 0x4A) next = State::roman;
        if (l == 0x28 && b == 0x49) next = State::katakana;
        if (l == 0x24 && (b == 0x40 || b == 0x42)) next = State::lead_byte;
        if (next) {
          ++i;
          state = output_state = *next;
          const bool back_to_back = output;
          output = true;
          if (back_to_back) put(out, replacement_character);
          continue;
        }
        --i;  // read the escape's second byte again, then this one
        output = false;
        state = output_state;
        put(out, replacement_character);
        continue;
      }
    }
  }
}

}  // namespace

std::string decode(Encoding encoding, std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  switch (encoding) {
    case Encoding::utf_8:
      decode_utf8(out, bytes);
      break;
    case Encoding::gbk:
    case Encoding::gb18030:
      decode_gb18030(out, bytes);
      break;
    case Encoding::big5:
      decode_big5(out, bytes);
      break;
    case Encoding::euc_jp:
      decode_euc_jp(out, bytes);
      break;
    case Encoding::iso_2022_jp:
      decode_iso_2022_jp(out, bytes);
      break;
    case Encoding::shift_jis:
      decode_shift_jis(out, bytes);
      break;
    case Encoding::euc_kr:
      decode_euc_kr(out, bytes);
      break;
    case Encoding::replacement:
      if (!bytes.empty()) put(out, replacement_character);
      break;
    case Encoding::utf_16be:
      decode_utf16(out, bytes, true);
      break;
    case Encoding::utf_16le:
      decode_utf16(out, bytes, false);
      break;
    case Encoding::x_user_defined:
      decode_single_byte(out, bytes, [](unsigned b) -> char32_t { return 0xF780 - 0x80 + b; });
      break;
    default: {
      const auto& table = tables::single_byte[static_cast<std::size_t>(encoding) -
                                              static_cast<std::size_t>(Encoding::ibm866)];
      decode_single_byte(out, bytes, [&table](unsigned b) -> char32_t { return table[b - 0x80]; });
      break;
    }
  }
  return out;
}

DecodedText decode_body(std::string body, std::optional<std::string_view> charset) {
  const std::string_view bytes(body);
  Encoding encoding = Encoding::utf_8;
  std::size_t mark = 0;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    mark = 3;
  } else if (bytes.starts_with("\xFF\xFE")) {
    encoding = Encoding::utf_16le;
    mark = 2;
  } else if (bytes.starts_with("\xFE\xFF")) {
    encoding = Encoding::utf_16be;
    mark = 2;
  } else if (charset) {
    encoding = encoding_for_label(*charset).value_or(Encoding::utf_8);
  }
  const std::string_view text = bytes.substr(mark);
  if (encoding == Encoding::utf_8 && is_valid_utf8(text)) return {std::move(body), mark};
  return {decode(encoding, text), 0};
}

}  // namespace kestrand
