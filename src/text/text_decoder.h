// Body bytes to UTF-8 text by the decode algorithm of the WHATWG Encoding Standard.
// Decoding never fails: malformed input becomes U+FFFD, and the result is always valid UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "text/encoding.h"

namespace kestrand {

struct DecodedText {  // UTF-8 text; for valid UTF-8 input `storage` is the body itself, moved, no
                      // copy
  std::string storage;
  std::size_t offset = 0;
  std::string_view text() const { return std::string_view(storage).substr(offset); }
};

// Decodes a body whose declared charset is `charset` (an encoding label; nullopt = none declared).
// The encoding is the one its byte order mark names (the mark is not part of the text), else the
// one `charset` names, else UTF-8. Valid UTF-8 is handed through without a copy.
DecodedText decode_body(std::string body, std::optional<std::string_view> charset);

// Decodes `bytes` with the decoder of `encoding` alone: no byte order mark is looked for or
// removed.
std::string decode(Encoding encoding, std::string_view bytes);

}  // namespace kestrand
