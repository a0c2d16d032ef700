// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/feed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "client/feed_compression.h"
#include "client/messages.h"
#include "client/shown_text.h"
#include "feed/feed_body.h"
#include "http/http_client.h"
#include "http/mime_type.h"

namespace kestrand::client {
namespace {

// Pieces of this size are read from the file and handed on.
constexpr std::size_t kPiece = std::size_t{64} << 10;

// Reads into `to` what `fd` gives next, up to `size` bytes; 0 at the end. On failure errno tells
// why.
std::optional<std::size_t> read_some(int fd, char* to, std::size_t size) {
  for (;;) {
    const ssize_t n = read(fd, to, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::nullopt;
  }
}

FeedFileError unreadable() {
  return FeedFileError{true, std::strerror(errno != 0 ? errno : EIO)};
}

// Reads the feed in `fd` piece by piece, decompressed as its first bytes say, into records.
std::expected<RecordList, FeedFileError> read_feed(int fd,
                                                   std::optional<std::string_view> content_type) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return std::unexpected(unreadable());
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return std::unexpected(unreadable());
  }
  // The first bytes say whether the file is compressed: the longest magic is six bytes.
  std::string piece(kPiece, '\0');
  std::size_t filled = 0;
  while (filled < 6) {
    const auto n = read_some(fd, piece.data() + filled, piece.size() - filled);
    if (!n) return std::unexpected(unreadable());
    if (*n == 0) break;
    filled += *n;
  }
  const std::string_view first(piece.data(), filled);
  const Compression compression = compression_of(first);
  const std::optional<std::string> charset =
      content_type ? charset_parameter(*content_type) : std::nullopt;
  const bool plain_file = compression == Compression::none && S_ISREG(info.st_mode);
  // A plain file larger than kestrand would read is not read at all.
  if (plain_file && static_cast<std::uintmax_t>(info.st_size) > kMaxBodyBytes)
    return std::unexpected(FeedFileError{false, too_large(compression, kMaxBodyBytes)});
  const std::size_t size_hint = plain_file ? info.st_size : 0;
  FeedBody body(charset, size_hint);
  Decompression decompression(compression, kMaxBodyBytes);
  const Decompression::Out to_body = [&body](std::string_view text) { body.take(text); };
  for (std::string_view bytes = first; !bytes.empty();) {
    if (auto taken = decompression.take(bytes, to_body); !taken)
      return std::unexpected(FeedFileError{false, taken.error()});
    const auto n = read_some(fd, piece.data(), piece.size());
    if (!n) return std::unexpected(unreadable());
    bytes = std::string_view(piece.data(), *n);
  }
  if (auto finished = decompression.finish(to_body); !finished)
    return std::unexpected(FeedFileError{false, finished.error()});
  auto records = std::move(body).finish();
  if (!records)
    return std::unexpected(FeedFileError{false, to_string(records.error()), records.error()});
  return std::move(*records);
}

}  // namespace

std::expected<RecordList, FeedFileError> read_feed_file(
    std::string_view path, std::optional<std::string_view> content_type) {
  errno = 0;
  if (path == "-") return read_feed(STDIN_FILENO, content_type);
  const int fd = open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(unreadable());
  auto records = read_feed(fd, content_type);
  close(fd);
  return records;
}

std::string feed_name(std::string_view path) {
  return path == "-" ? tr("standard input") : shown_text(path).text;
}

}  // namespace kestrand::client
