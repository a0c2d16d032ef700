// A saved feed read from a file or standard input exactly as the service reads a download: the
// bytes decoded as the response body would be (byte-order mark, else the Content-Type's charset,
// else UTF-8), then parse_feed.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "feed/read_error.h"
#include "feed/record_list.h"

namespace kestrand::ctl {

struct FeedFileError {
  bool unreadable;      // true: the file could not be read (an I/O error); false: a read error
  std::string message;  // "cannot read NAME: REASON", or the printed read error
};

/// Reads the feed in `path` ("-" for standard input) with `content_type` standing for the
/// response's Content-Type (nullopt: none). Blocks on the file.
std::expected<RecordList, FeedFileError> read_feed_file(
    std::string_view path, std::optional<std::string_view> content_type);

}  // namespace kestrand::ctl
