// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the text of the sponsorship feed into its records, in one pass and without a document tree,
// whole or as it arrives: the same records, or the same failure at the same place, either way.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string_view>

#include "feed/read_error.h"
#include "feed/record_list.h"
#include "text/text_decoder.h"

namespace kestrand {

/// Reads the feed's text (UTF-8; leading U+FEFF marks are skipped) piece by piece as a JSON array
/// of records, each a `Signature` object or an array of its eight strings. Each piece is read when
/// it comes, where it lies: only the unfinished record at its end is kept, to be read again with
/// the next piece. The first failure ends the reading; later pieces are not read. Lines and
/// columns are counted as the text goes, so nothing of the text is kept to place a failure.
/// Nesting under unknown keys is unbounded and costs no stack. One thread at a time.
class FeedReader final : public TextSink {
 public:
  /// `size_hint`: the text's size when it is known ahead (room is made for it at once), else 0.
  explicit FeedReader(std::size_t size_hint = 0);
  FeedReader(FeedReader&&) noexcept;
  FeedReader& operator=(FeedReader&&) noexcept;
  ~FeedReader();

  /// The next piece of the text. Throws std::bad_alloc when memory is exhausted.
  void take(std::string_view text) override;
  /// The text has ended. Return: the records in document order, or the first failure with its
  /// place; never a partial list. Throws std::bad_alloc when memory is exhausted.
  std::expected<RecordList, ReadError> finish() &&;

 private:
  class Reader;
  std::unique_ptr<Reader> reader_;
};

/// Reads `text` whole, as FeedReader does. Pure: no state, no output.
std::expected<RecordList, ReadError> parse_feed(std::string_view text);

}  // namespace kestrand
