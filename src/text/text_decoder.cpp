// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/text_decoder.h"

#include <algorithm>
#include <array>

#include "text/decoders.h"
#include "text/encoding_tables.h"
#include "text/utf8.h"

namespace kestrand {
namespace {

namespace tables = encoding_tables;
using namespace decoders;

std::size_t decode_utf8(std::string& out, std::string_view s, bool last) {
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
    const std::size_t start = i;
    const Utf8Lead lead = utf8_lead(p[i++]);
    if (lead.needed > 0 && i < n && in(p[i], lead.lower, lead.upper)) {
      ++i;
      for (unsigned seen = 1; seen < lead.needed && i < n && in(p[i], 0x80, 0xBF); ++seen) ++i;
    }
    // Cut short by the end of the piece rather than broken: the next bytes may complete it.
    if (!last && lead.needed > 0 && i == n) return start;
    put(out, kReplacementCharacter);
  }
  return n;
}

std::size_t decode_utf16(std::string& out, std::string_view s, bool big_endian, bool last) {
  const unsigned char* p = bytes_of(s);
  const std::size_t n = s.size();
  char32_t lead_surrogate = 0;
  std::size_t i = 0;
  std::size_t start = 0;  // where the code point being read began
  while (i + 1 < n) {
    if (!lead_surrogate) start = i;
    const char32_t unit = big_endian ? (p[i] << 8 | p[i + 1]) : (p[i + 1] << 8 | p[i]);
    if (lead_surrogate) {
      const char32_t lead = lead_surrogate;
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
  if (!lead_surrogate && i == n) return n;
  if (!last) return lead_surrogate ? start : i;
  put(out, kReplacementCharacter);
  return n;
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

// Decodes `bytes` as `encoding`, the piece that `state` follows; see decoders.h for `last` and
// the return value.
std::size_t decode_piece(Encoding encoding, std::string& out, std::string_view bytes, bool last,
                         DecoderState& state) {
  switch (encoding) {
    case Encoding::utf_8:
      return decode_utf8(out, bytes, last);
    case Encoding::gbk:
    case Encoding::gb18030:
      return decode_gb18030(out, bytes, last);
    case Encoding::big5:
      return decode_big5(out, bytes, last);
    case Encoding::euc_jp:
      return decode_euc_jp(out, bytes, last);
    case Encoding::iso_2022_jp:
      return decode_iso_2022_jp(out, bytes, last, state);
    case Encoding::shift_jis:
      return decode_shift_jis(out, bytes, last);
    case Encoding::euc_kr:
      return decode_euc_kr(out, bytes, last);
    case Encoding::replacement:
      if (!bytes.empty() && !state.replaced) {
        put(out, kReplacementCharacter);
        state.replaced = true;
      }
      return bytes.size();
    case Encoding::utf_16be:
      return decode_utf16(out, bytes, true, last);
    case Encoding::utf_16le:
      return decode_utf16(out, bytes, false, last);
    case Encoding::x_user_defined:
      decode_single_byte(out, bytes, [](unsigned b) -> char32_t { return 0xF780 - 0x80 + b; });
      return bytes.size();
    default: {
      const auto& table = tables::kSingleByte[static_cast<std::size_t>(encoding) -
                                              static_cast<std::size_t>(Encoding::ibm866)];
      decode_single_byte(out, bytes, [&table](unsigned b) -> char32_t { return table[b - 0x80]; });
      return bytes.size();
    }
  }
}

}  // namespace

std::string decode(Encoding encoding, std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  DecoderState state;
  decode_piece(encoding, out, bytes, true, state);
  return out;
}

BodyDecoder::BodyDecoder(std::optional<std::string_view> charset) {
  if (charset) declared_ = encoding_for_label(*charset);
}

// Chooses the encoding from the body's first bytes; returns the length of its mark.
std::size_t BodyDecoder::choose(std::string_view start) {
  if (start.starts_with("\xEF\xBB\xBF")) {
    encoding_ = Encoding::utf_8;
    return 3;
  }
  if (start.starts_with("\xFF\xFE")) {
    encoding_ = Encoding::utf_16le;
    return 2;
  }
  if (start.starts_with("\xFE\xFF")) {
    encoding_ = Encoding::utf_16be;
    return 2;
  }
  encoding_ = declared_.value_or(Encoding::utf_8);
  return 0;
}

void BodyDecoder::decode(std::string_view bytes, TextSink& sink) {
  // The longest mark is three bytes: they decide the encoding, whatever pieces they come in.
  constexpr std::size_t kLongestMark = 3;
  if (!encoding_ && pending_.empty() && bytes.size() >= kLongestMark) {
    bytes.remove_prefix(choose(bytes));
  } else if (!encoding_) {
    const std::size_t first = std::min(bytes.size(), kLongestMark - pending_.size());
    pending_.append(bytes.substr(0, first));
    bytes.remove_prefix(first);
    if (pending_.size() < kLongestMark) return;
    pending_.erase(0, choose(pending_));
  }
  decode_more(bytes, false, sink);
}

void BodyDecoder::finish(TextSink& sink) {
  if (!encoding_) pending_.erase(0, choose(pending_));
  decode_more({}, true, sink);
}

void BodyDecoder::decode_more(std::string_view bytes, bool last, TextSink& sink) {
  // What the previous piece left unfinished, completed by the first bytes of this one. No
  // sequence is longer than four bytes, so a few at a time settle it.
  constexpr std::size_t kStitch = 8;
  while (!pending_.empty()) {
    const std::size_t before = pending_.size();
    const std::size_t add = std::min(bytes.size(), kStitch);
    pending_.append(bytes.substr(0, add));
    text_.clear();
    const std::size_t used =
        decode_piece(*encoding_, text_, pending_, last && add == bytes.size(), state_);
    if (!text_.empty()) sink.take(text_);
    if (used >= before) {  // settled: the rest is decoded where it lies
      bytes.remove_prefix(used - before);
      pending_.clear();
      break;
    }
    pending_.erase(0, used);
    bytes.remove_prefix(add);
    if (bytes.empty()) return;
  }
  std::string_view rest = bytes;
  if (*encoding_ == Encoding::utf_8) {
    const std::size_t valid = valid_utf8_prefix(rest);
    if (valid != 0) sink.take(rest.substr(0, valid));
    rest.remove_prefix(valid);
    if (rest.empty()) return;
  }
  text_.clear();
  const std::size_t used = decode_piece(*encoding_, text_, rest, last, state_);
  if (!text_.empty()) sink.take(text_);
  pending_.assign(rest.substr(used));
}

}  // namespace kestrand
