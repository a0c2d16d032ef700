// SPDX-License-Identifier: GPL-3.0-or-later
// Every decoder on arbitrary bytes: the text is valid UTF-8, the same whatever pieces the bytes
// come in, and valid UTF-8 comes through the UTF-8 decoder and BodyDecoder unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "text/encoding.h"
#include "text/text_decoder.h"
#include "text/utf8.h"

namespace {

// An independent, byte-at-a-time check of UTF-8 well-formedness (Unicode table 3-7).
bool well_formed(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned b = static_cast<unsigned char>(s[i]);
    std::size_t length = 0;
    // These bounds apply to the second byte alone. E0 and F0 raise `low` to shut out overlong
    // forms, ED lowers `high` to shut out surrogates, and F4 lowers it to stop at U+10FFFF. So ED
    // A0 80, which would be U+D800, fails because A0 is above 9F.
    unsigned low = 0x80, high = 0xBF;
    if (b < 0x80)
      length = 1;
    else if (b >= 0xC2 && b <= 0xDF)
      length = 2;
    else if (b == 0xE0)
      length = 3, low = 0xA0;
    else if (b == 0xED)
      length = 3, high = 0x9F;
    else if (b >= 0xE1 && b <= 0xEF)
      length = 3;
    else if (b == 0xF0)
      length = 4, low = 0x90;
    else if (b == 0xF4)
      length = 4, high = 0x8F;
    else if (b >= 0xF1 && b <= 0xF3)
      length = 4;
    else
      return false;
    // Must come before the loop below, which reads s[i + k] without a bounds check; a sequence cut
    // off by the end of the text is malformed.
    if (i + length > s.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned c = static_cast<unsigned char>(s[i + k]);
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

// Joins the output pieces, so that only the text counts and not where the decoder chose to break
// it.
struct Collected : kestrand::TextSink {
  std::string text;
  void take(std::string_view piece) override { text += piece; }
};

// `size` must not be 0. finish() comes after the last piece because only then can the decoder know
// that a sequence still incomplete will stay so. With nullopt for `charset`, the decoder gets no
// label to go by.
std::string in_pieces(std::string_view bytes, std::optional<std::string_view> charset,
                      std::size_t size) {
  kestrand::BodyDecoder decoder(charset);
  Collected sink;
  for (std::size_t at = 0; at < bytes.size(); at += size)
    decoder.decode(bytes.substr(at, size), sink);
  decoder.finish(sink);
  return sink.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The cast relies on the encodings being numbered from 0 to kEncodingCount - 1 without gaps.
  for (int e = 0; e < kestrand::kEncodingCount; ++e) {
    const std::string text = kestrand::decode(static_cast<kestrand::Encoding>(e), bytes);
    if (!well_formed(text)) std::abort();
  }
  const bool valid = well_formed(bytes);
  // Must agree both ways: refusing good text is as much a failure as accepting bad text.
  if (kestrand::is_valid_utf8(bytes) != valid) std::abort();
  if (valid && kestrand::decode(kestrand::Encoding::utf_8, bytes) != bytes) std::abort();

  // A piece size one above the length hands over the whole body at once.
  const std::string body = in_pieces(bytes, std::nullopt, bytes.size() + 1);
  if (!well_formed(body)) std::abort();
  // A byte order mark can decide the encoding or be dropped from the text, so a body that starts
  // with one is held to well-formed output and left out of the comparisons below.
  const bool has_bom = bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
                       bytes.starts_with("\xFE\xFF");
  if (valid && !has_bom && body != bytes) std::abort();
  if (!has_bom) {
    // A label names the encoding: each decoder gives the same text in pieces as whole.
    const std::size_t drawn = size == 0 ? 1 : 1 + data[0] % 16;
    for (int e = 0; e < kestrand::kEncodingCount; ++e) {
      const auto encoding = static_cast<kestrand::Encoding>(e);
      const std::string whole = kestrand::decode(encoding, bytes);
      for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, drawn}) {
        // This also requires the decoder to map each encoding's own name back to that encoding.
        if (in_pieces(bytes, kestrand::encoding_name(encoding), piece) != whole) std::abort();
      }
    }
  }
  return 0;
}
