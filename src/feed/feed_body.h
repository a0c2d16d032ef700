// A feed's bytes read as they arrive, the one way from bytes to records: decoded by their byte
// order mark, else the declared charset, else as UTF-8 (text/text_decoder.h), and the text read
// into records (feed/parse_feed.h), piece by piece. The bytes are never kept whole: valid UTF-8 is
// read where it lies, other encodings are decoded a piece at a time.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "feed/parse_feed.h"
#include "text/text_decoder.h"

namespace kestrand {

class FeedBody {
 public:
  /// `charset`: the encoding label that the bytes are declared in (nullopt: none); `size_hint`:
  /// their size when it is known ahead, else 0.
  FeedBody(std::optional<std::string_view> charset, std::size_t size_hint)
      : decoder_(charset), reader_(size_hint) {}

  /// The next bytes. Throws std::bad_alloc when memory is exhausted.
  void take(std::string_view bytes) { decoder_.decode(bytes, reader_); }
  /// The bytes have ended. Return: the records, or the reader's first failure.
  std::expected<RecordList, ReadError> finish() && {
    decoder_.finish(reader_);
    return std::move(reader_).finish();
  }

 private:
  BodyDecoder decoder_;
  FeedReader reader_;
};

}  // namespace kestrand
