/*
 * Runs the parse command on one feed: reads the arguments, reads the records, counts them per
 * candidate and prints the table or its JSON form. A step that fails ends the run with its own
 * exit status, so nothing reaches standard output unless the whole feed was read. Messages go to
 * standard error, which keeps the table usable in a pipe.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "counts/counts_map.h"
#include "ctl/feed_file.h"
#include "ctl/options.h"
#include "ctl/table.h"
#include "ctl/verbs.h"

namespace kestrand::ctl {
namespace {

constexpr std::string_view kParseUsage =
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

// Fills in the command's name and usage text for the checks below. The ctl:: qualifier reaches the
// function of the enclosing namespace instead of this one.
int usage_error(std::string_view message) {
  return ctl::usage_error("kestrandctl parse", message, kParseUsage);
}

}  // namespace

int run_parse(std::span<const std::string_view> args) {
  const auto arguments = read_feed_arguments(args);
  if (const auto done = usage_or_help(arguments, "kestrandctl parse", kParseUsage)) return *done;
  if (arguments->files.empty()) return usage_error("expected a FILE (- for standard input)");
  if (arguments->files.size() > 1) return usage_error("expected exactly one FILE");

  const auto records = read_feed_file(arguments->files.front(), arguments->content_type);
  if (!records) {
    // A file that could not be read counts as an I/O error: status 2, with the command's name
    // before the message. Otherwise the message is printed as it stands, and the status is 1.
    if (records.error().unreadable) {
      std::fprintf(stderr, "kestrandctl parse: %s\n", records.error().message.c_str());
      return 2;
    }
    std::fprintf(stderr, "%s\n", records.error().message.c_str());
    return 1;
  }
  const std::string table = format_table(build_counts(*records), arguments->json);
  std::fwrite(table.data(), 1, table.size(), stdout);
  // A short table may still sit whole in the buffer after fwrite, so a full disk can show up only
  // at this flush. Without it the command would return 0 before the bytes had gone out.
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "kestrandctl parse: cannot write the table: %s\n", std::strerror(errno));
    return 2;
  }
  return 0;
}

}  // namespace kestrand::ctl
