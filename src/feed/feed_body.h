// SPDX-License-Identifier: GPL-3.0-or-later
// A feed's bytes read as they arrive, the one way from bytes to records: decoded by their byte
// order mark, else the declared charset, else as UTF-8 (text/text_decoder.h), on the thread that
// gives them, and the text read into records (feed/parse_feed.h) on a thread of its own beside it
// (feed/text_pipe.h), piece by piece. The bytes are never kept whole.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "feed/parse_feed.h"
#include "feed/text_pipe.h"
#include "text/text_decoder.h"

namespace kestrand {

class FeedBody {
 public:
  /// `charset`: the encoding label that the bytes are declared in (nullopt: none); `size_hint`:
  /// their size when it is known ahead, else 0.
  /// Starts the reading thread.
  FeedBody(std::optional<std::string_view> charset, std::size_t size_hint)
      : decoder_(charset),
        reader_(size_hint),
        pipe_([this](std::string_view text) { reader_.take(text); }) {}

  /// The next bytes; one thread at a time. Throws std::bad_alloc when memory is exhausted (on
  /// either thread).
  void take(std::string_view bytes) { decoder_.decode(bytes, pipe_); }
  /// The bytes have ended: waits for the reading to end. Return: the records, or the reader's
  /// first failure. Throws std::bad_alloc when memory is exhausted.
  std::expected<RecordList, ReadError> finish() && {
    decoder_.finish(pipe_);
    pipe_.finish();
    return std::move(reader_).finish();
  }

 private:
  BodyDecoder decoder_;
  FeedReader reader_;
  TextPipe pipe_;  // last: its thread is joined before the reader goes
};

}  // namespace kestrand
