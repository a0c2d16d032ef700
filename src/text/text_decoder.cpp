/*
 * Turns body bytes into UTF-8 text. decode_body picks the encoding, then either moves an already
 * valid body through or calls decode, which dispatches to one decoder per encoding. The decoders
 * append to a shared output string and put U+FFFD where the input is malformed.
 */
#include "text/text_decoder.h"

#include <array>

#include "text/decoders.h"
#include "text/encoding_tables.h"
#include "text/utf8.h"

namespace kestrand {
namespace {

namespace tables = encoding_tables;
using namespace decoders;

void decode_utf8(std::string& out, std::string_view s) {
  const unsigned char* p = bytes_of(s);
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // May be 0 when a broken sequence comes first; the loop still advances, because p[i++] below
    // takes at least one byte.
    const std::size_t valid = valid_utf8_prefix(s.substr(i));
    out.append(s.substr(i, valid));
    i += valid;
    if (i >= n) break;
    // A broken sequence: its lead and the continuation bytes that still fitted make one U+FFFD;
    // the byte that did not fit starts afresh.
    const Utf8Lead lead = utf8_lead(p[i++]);
    if (lead.needed > 0 && i < n && in(p[i], lead.lower, lead.upper)) {
      ++i;
      // E2 82 41 takes E2 and 82 as one U+FFFD and leaves 41 to be copied as "A" in the next
      // round.
      for (unsigned seen = 1; seen < lead.needed && i < n && in(p[i], 0x80, 0xBF); ++seen) ++i;
    }
    put(out, kReplacementCharacter);
  }
}

void decode_utf16(std::string& out, std::string_view s, bool big_endian) {
  const unsigned char* p = bytes_of(s);
  const std::size_t n = s.size();
  char32_t lead_surrogate = 0;
  std::size_t i = 0;
  while (i + 1 < n) {
    const char32_t unit = big_endian ? (p[i] << 8 | p[i + 1]) : (p[i + 1] << 8 | p[i]);
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    if (lead_surrogate) {
      const char32_t lead = lead_surrogate;
      // Cleared before the unit is judged, so a unit that is read again takes the ordinary path
      // and may itself be a new lead.
      lead_surrogate = 0;
      if (in(unit, 0xDC00, 0xDFFF)) {
        put(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        i += 2;
      } else {
        put(out, kReplacementCharacter);  // the unit is read again
      }
      continue;
    }
    i += 2;
    if (in(unit, 0xD800, 0xDBFF)) {
      lead_surrogate = unit;
    } else if (in(unit, 0xDC00, 0xDFFF)) {
      put(out, kReplacementCharacter);
    } else {
      put(out, unit);
    }
  }
  // A pending lead and an odd last byte together give one U+FFFD, not two.
  if (lead_surrogate || i < n) put(out, kReplacementCharacter);
}

// Copies ASCII runs whole and maps the bytes between them. `upper` is called only with bytes from
// 0x80 up, which is what lets a table be indexed by b - 0x80.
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
      if (!bytes.empty()) put(out, kReplacementCharacter);
      break;
    case Encoding::utf_16be:
      decode_utf16(out, bytes, true);
      break;
    case Encoding::utf_16le:
      decode_utf16(out, bytes, false);
      break;
    case Encoding::x_user_defined:
      // Maps 0x80 to U+F780 and 0xFF to U+F7FF.
      decode_single_byte(out, bytes, [](unsigned b) -> char32_t { return 0xF780 - 0x80 + b; });
      break;
    default: {
      // The index is the distance from ibm866, so the enumerators that arrive here must stand in
      // the order of kSingleByte.
      const auto& table = tables::kSingleByte[static_cast<std::size_t>(encoding) -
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
  // Validity is checked before the move, since `text` is a view into `body`. The mark stays in the
  // storage and `offset` skips it.
  if (encoding == Encoding::utf_8 && is_valid_utf8(text)) return {std::move(body), mark};
  return {decode(encoding, text), 0};
}

}  // namespace kestrand
