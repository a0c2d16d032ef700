// SPDX-License-Identifier: GPL-3.0-or-later
// Body bytes to UTF-8 text by the decode algorithm of the WHATWG Encoding Standard, as the bytes
// arrive. Decoding never fails: malformed input becomes U+FFFD, and the result is always valid
// UTF-8. The text of a body is the same whatever pieces its bytes come in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/encoding.h"

namespace kestrand {

/// What a decoder keeps from one piece of its input to the next, besides the bytes of a sequence
/// left unfinished: ISO-2022-JP's mode, and whether the replacement encoding gave its U+FFFD.
struct DecoderState {
  std::uint8_t mode = 0;
  std::uint8_t output_mode = 0;
  bool output = false;
  bool replaced = false;
};

/// Where decoded text goes, piece by piece, in order.
class TextSink {
 public:
  virtual void take(std::string_view text) = 0;

 protected:
  ~TextSink() = default;
};

/// Decodes one body, piece by piece. The encoding is the one that the body's byte order mark names
/// (the mark is not part of the text, and its bytes may come in several pieces), else the one
/// `charset` names (an encoding label; nullopt = none declared), else UTF-8. Valid UTF-8 is handed
/// on as it is: the text given to the sink is a view of the piece itself, no copy. Otherwise the
/// text of a piece is made in a buffer of the decoder's own, reused for the next piece.
class BodyDecoder {
 public:
  explicit BodyDecoder(std::optional<std::string_view> charset);

  /// Decodes the next bytes of the body; `sink` receives the text they complete (none, while a
  /// sequence or the mark is unfinished). Throws std::bad_alloc when memory is exhausted.
  void decode(std::string_view bytes, TextSink& sink);
  /// The body has ended: `sink` receives the text of what was left unfinished.
  void finish(TextSink& sink);

 private:
  std::size_t choose(std::string_view start);
  void decode_more(std::string_view bytes, bool last, TextSink& sink);

  std::optional<Encoding> declared_;
  std::optional<Encoding> encoding_;
  DecoderState state_;
  std::string pending_;  // the first bytes until the mark is known, or an unfinished sequence
  std::string text_;
};

/// Decodes `bytes` with the decoder of `encoding` alone: no byte order mark is looked for or
/// removed.
std::string decode(Encoding encoding, std::string_view bytes);

}  // namespace kestrand
