// Every decoder on arbitrary bytes: the text is valid UTF-8, and valid UTF-8 comes through the
// UTF-8 decoder and decode_body unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    // Only the second byte's range depends on the first. E0 from A0 and F0 from 90 shut out
    // overlong forms, ED up to 9F shuts out surrogates, and F4 up to 8F stops at U+10FFFF. C0, C1,
    // F5 and above, and a stray continuation byte match no branch and fail.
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
    // A sequence cut off by the end of the text is malformed, and testing this first keeps the
    // reads below in bounds.
    if (i + length > s.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned c = static_cast<unsigned char>(s[i + k]);
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The cast relies on the encodings being numbered from 0 without gaps.
  for (int e = 0; e < kestrand::kEncodingCount; ++e) {
    const std::string text = kestrand::decode(static_cast<kestrand::Encoding>(e), bytes);
    if (!well_formed(text)) std::abort();
  }
  const bool valid = well_formed(bytes);
  // Both directions count: is_valid_utf8 may accept neither more nor less than the check above.
  if (kestrand::is_valid_utf8(bytes) != valid) std::abort();
  if (valid && kestrand::decode(kestrand::Encoding::utf_8, bytes) != bytes) std::abort();

  const kestrand::DecodedText body = kestrand::decode_body(std::string(bytes), std::nullopt);
  if (!well_formed(body.text())) std::abort();
  // Text opening with a byte order mark is excused from coming back unchanged, though its result
  // must still be well formed. FF and FE never occur in valid UTF-8, so only EF BB BF matters to
  // the test below.
  const bool has_bom = bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
                       bytes.starts_with("\xFE\xFF");
  if (valid && !has_bom && body.text() != bytes) std::abort();
  return 0;
}
