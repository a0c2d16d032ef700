// SPDX-License-Identifier: GPL-3.0-or-later
// A saved feed read from a file or standard input exactly as the service reads a download, through
// the same FeedBody, piece by piece: the bytes (decompressed when they are xz or gzip) decoded as
// the response body would be (byte-order mark, else the Content-Type's charset, else UTF-8), and
// read into records as they come. The file is never held whole.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "feed/read_error.h"
#include "feed/record_list.h"

namespace kestrand::client {

struct FeedFileError {
  bool unreadable;     // true: the file could not be read (an I/O error); false: a read error
  std::string reason;  // the system's reason, the decompression's, or the read error as the
                       // service prints it
  std::optional<ReadError> read_error = {};  // the read error itself: its message and place
};

/// Reads the feed in `path` ("-" for standard input) with `content_type` standing for the
/// response's Content-Type (nullopt: none). Blocks on the file; the records are read on a thread
/// of their own beside it.
std::expected<RecordList, FeedFileError> read_feed_file(
    std::string_view path, std::optional<std::string_view> content_type);

/// How messages name the feed in `path`: the path made safe to show (shown_text), or "standard
/// input".
std::string feed_name(std::string_view path);

}  // namespace kestrand::client
