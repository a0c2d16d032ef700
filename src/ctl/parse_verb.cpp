#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "counts/counts_map.h"
#include "ctl/table.h"
#include "ctl/verbs.h"
#include "feed/parse_feed.h"
#include "fetch/text_decoder.h"

namespace kestrand::ctl {
namespace {

constexpr std::string_view parse_usage =
    "Usage: kestrandctl parse [--content-type VALUE] [--json] FILE\n"
    "\n"
    "Reads a feed file (- for standard input) as the service reads a downloaded feed and prints\n"
    "its sponsorships per candidate, one line COUNT<TAB>CANDIDATE each, most sponsored first.\n"
    "\n"
    "  --content-type VALUE  the Content-Type the server would have sent; it selects the\n"
    "                        charset the bytes are decoded from, as the service would\n"
    "  --json                print one JSON object {\"CANDIDATE\": COUNT, ...} instead\n"
    "  -h, --help            print this help\n"
    "\n"
    "Exit status: 0 success, 1 the feed could not be read (the error on standard error),\n"
    "2 usage or I/O error.\n";

// The feed's bytes turned into text the way the service turns a response body into text.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "kestrandctl parse: %s\n%s", message.c_str(), parse_usage.data());
  return 2;
}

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

int run_parse(std::span<const std::string_view> args) {
  std::optional<std::string_view> content_type;
  bool json = false;
  std::optional<std::string_view> path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(parse_usage.data(), stdout);
      return 0;
    }
    if (arg == "--json") {
      json = true;
    } else if (arg == "--content-type") {
      if (i + 1 == args.size()) return usage_error("--content-type needs a value");
      content_type = args[++i];
    } else if (arg.starts_with("--content-type=")) {
      content_type = arg.substr(std::string_view("--content-type=").size());
    } else if (arg == "--") {
      if (i + 2 != args.size() || path) return usage_error("expected exactly one FILE");
      path = args[++i];
    } else if (arg.size() > 1 && arg.front() == '-') {
      return usage_error("unknown option '" + std::string(arg) + "'");
    } else {
      if (path) return usage_error("expected exactly one FILE");
      path = arg;
    }
  }
  if (!path) return usage_error("expected a FILE (- for standard input)");

  const bool from_stdin = *path == "-";
  const std::string name = from_stdin ? "standard input" : std::string(*path);
  errno = 0;
  std::optional<std::string> bytes = from_stdin ? read_all(STDIN_FILENO) : read_file(name);
  if (!bytes) {
    std::fprintf(stderr, "kestrandctl parse: cannot read %s: %s\n", name.c_str(),
                 errno != 0 ? std::strerror(errno) : "read error");
    return 2;
  }

  const auto text = decode_body(std::move(*bytes), content_type);
  const auto records = parse_feed(text.text());
  if (!records) {
    std::fprintf(stderr, "%s\n", to_string(records.error()).c_str());
    return 1;
  }
  const std::string table = format_table(build_counts(*records), json);
  std::fwrite(table.data(), 1, table.size(), stdout);
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "kestrandctl parse: cannot write the table: %s\n", std::strerror(errno));
    return 2;
  }
  return 0;
}

}  // namespace kestrand::ctl
