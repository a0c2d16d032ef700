#include "client/feed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "client/feed_compression.h"
#include "client/messages.h"
#include "client/shown_text.h"
#include "feed/feed_body.h"
#include "http/http_client.h"
#include "http/mime_type.h"

namespace kestrand::client {
namespace {

// Reads everything from `fd`; a regular file is read into a buffer of its own size, since the
// feed may be large. On failure errno tells why.
std::optional<std::string> read_all(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return std::nullopt;
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return std::nullopt;
  }
  std::string bytes;
  std::size_t size = 0;
  bytes.resize(S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) + 1 : 1 << 16);
  for (;;) {
    if (size == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = read(fd, bytes.data() + size, bytes.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  bytes.resize(size);
  return bytes;
}

std::optional<std::string> read_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes = read_all(fd);
  const int saved = errno;
  close(fd);
  errno = saved;
  return bytes;
}

}  // namespace

std::expected<RecordList, FeedFileError> read_feed_file(
    std::string_view path, std::optional<std::string_view> content_type) {
  errno = 0;
  std::optional<std::string> bytes =
      path == "-" ? read_all(STDIN_FILENO) : read_file(std::string(path));
  if (!bytes) return std::unexpected(FeedFileError{true, std::strerror(errno != 0 ? errno : EIO)});
  if (const Compression compression = compression_of(*bytes); compression != Compression::none) {
    auto plain = decompressed(std::move(*bytes), compression, kMaxBodyBytes);
    if (!plain) return std::unexpected(FeedFileError{false, plain.error()});
    bytes = std::move(*plain);
  }
  const std::optional<std::string> charset =
      content_type ? charset_parameter(*content_type) : std::nullopt;
  FeedBody body(charset, bytes->size());
  body.take(*bytes);
  auto records = std::move(body).finish();
  if (!records) return std::unexpected(FeedFileError{false, to_string(records.error())});
  return std::move(*records);
}

std::string feed_name(std::string_view path) {
  return path == "-" ? tr("standard input") : shown_text(path).text;
}

}  // namespace kestrand::client
