/*
 * Loads a whole feed into memory from a path or standard input, then decodes and parses it. The
 * reading helpers report failure through errno, which read_feed_file turns into the message of an
 * `unreadable` error; a parse failure gives the other kind. The character set is looked up only
 * when a content type was passed.
 */
#include "ctl/feed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "feed/parse_feed.h"
#include "http/mime_type.h"
#include "text/text_decoder.h"

namespace kestrand::ctl {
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
  // The extra byte lets the end of a regular file be seen without growing: 1000 bytes go into a
  // buffer of 1001, and the next read, with one byte of room, returns 0. Pipes start at 65536
  // bytes and double when full, as does a file that grows meanwhile.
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
  // close() may overwrite errno, which the caller needs for its message.
  const int saved = errno;
  close(fd);
  errno = saved;
  return bytes;
}

}  // namespace

std::expected<RecordList, FeedFileError> read_feed_file(
    std::string_view path, std::optional<std::string_view> content_type) {
  const bool from_stdin = path == "-";
  const std::string name = from_stdin ? "standard input" : std::string(path);
  errno = 0;
  std::optional<std::string> bytes = from_stdin ? read_all(STDIN_FILENO) : read_file(name);
  if (!bytes)
    return std::unexpected(FeedFileError{
        true, "cannot read " + name + ": " + (errno != 0 ? std::strerror(errno) : "read error")});
  const std::optional<std::string> charset =
      content_type ? charset_parameter(*content_type) : std::nullopt;
  const auto text = decode_body(std::move(*bytes), charset);
  auto records = parse_feed(text.text());
  if (!records) return std::unexpected(FeedFileError{false, to_string(records.error())});
  return std::move(*records);
}

}  // namespace kestrand::ctl
