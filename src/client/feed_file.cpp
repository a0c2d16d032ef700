#include "client/feed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "client/feed_compression.h"
#include "client/messages.h"
#include "client/shown_text.h"
#include "feed/parse_feed.h"
#include "http/http_client.h"
#include "http/mime_type.h"
#include "text/text_decoder.h"

namespace kestrand::client {
namespace {

// What a read gives: the bytes, or errno's reason, or that there were more than the cap.
struct ReadBytes {
  std::optional<std::string> bytes;
  bool too_large = false;
};

// Reads everything from `fd`, at most `most` bytes: a regular file is read into a buffer of its
// own size, since the feed may be large, and one larger than `most` is not read at all; an
// endless stream (a device, a pipe) stops at `most` + 1. On failure errno tells why.
ReadBytes read_all(int fd, std::size_t most) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return {};
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return {};
  }
  const bool regular = S_ISREG(info.st_mode);
  if (regular && static_cast<std::uintmax_t>(info.st_size) > most) return {{}, true};
  std::string bytes;
  std::size_t size = 0;
  bytes.resize(std::min(regular ? static_cast<std::size_t>(info.st_size) + 1 : 1 << 16, most + 1));
  for (;;) {
    if (size == bytes.size()) {
      if (size > most) return {{}, true};
      // Doubling, but to the cap at once where the next step would reach it.
      bytes.resize(bytes.size() * 2 >= most ? most + 1 : bytes.size() * 2);
    }
    const ssize_t n = read(fd, bytes.data() + size, bytes.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  if (size > most) return {{}, true};
  bytes.resize(size);
  return {std::move(bytes)};
}

ReadBytes read_file(const std::string& path, std::size_t most) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ReadBytes read = read_all(fd, most);
  const int saved = errno;
  close(fd);
  errno = saved;
  return read;
}

}  // namespace

std::expected<RecordList, FeedFileError> read_feed_file(
    std::string_view path, std::optional<std::string_view> content_type) {
  errno = 0;
  ReadBytes read = path == "-" ? read_all(STDIN_FILENO, kMaxBodyBytes)
                               : read_file(std::string(path), kMaxBodyBytes);
  if (read.too_large)
    return std::unexpected(
        FeedFileError{false, fill(tr("larger than {1} MiB, more than kestrand would read"),
                                  {std::to_string(kMaxBodyBytes >> 20)})});
  std::optional<std::string>& bytes = read.bytes;
  if (!bytes) return std::unexpected(FeedFileError{true, std::strerror(errno != 0 ? errno : EIO)});
  if (const Compression compression = compression_of(*bytes); compression != Compression::none) {
    auto plain = decompressed(std::move(*bytes), compression, kMaxBodyBytes);
    if (!plain) return std::unexpected(FeedFileError{false, plain.error()});
    bytes = std::move(*plain);
  }
  const std::optional<std::string> charset =
      content_type ? charset_parameter(*content_type) : std::nullopt;
  const auto text = decode_body(std::move(*bytes), charset);
  auto records = parse_feed(text.text());
  if (!records)
    return std::unexpected(FeedFileError{false, to_string(records.error()), records.error()});
  return std::move(*records);
}

std::string feed_name(std::string_view path) {
  return path == "-" ? tr("standard input") : shown_text(path).text;
}

}  // namespace kestrand::client
