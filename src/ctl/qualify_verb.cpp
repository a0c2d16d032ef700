#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/feed_file.h"
#include "ctl/options.h"
#include "ctl/qualification.h"
#include "ctl/qualify_report.h"
#include "ctl/verbs.h"

namespace kestrand::ctl {
namespace {

constexpr std::string_view kQualifyUsage =
    "Usage: kestrandctl qualify [--content-type VALUE] [--json] FEED...\n"
    "\n"
    "Reads saved feeds (- for standard input) as the service reads a download and tells, for\n"
    "each candidate of the last one, most sponsored first: the sponsorships, the distinct\n"
    "departements (the Departement field), the most from any one, the sponsorships counted when\n"
    "at most 50 are taken from each departement, and whether the candidate qualifies: at least\n"
    "500 counted, from at least 30 departements. With several feeds, in the order given, it also\n"
    "names the first feed in which each candidate qualified.\n"
    "\n"
    "  --content-type VALUE  the Content-Type the server would have sent (selects the charset)\n"
    "  --json                print one JSON object instead\n"
    "  -h, --help            print this help\n"
    "\n"
    "Exit status: 0 success, 1 a feed could not be read (the error on standard error),\n"
    "2 usage or I/O error.\n";

int usage_error(std::string_view message) {
  return ctl::usage_error("kestrandctl qualify", message, kQualifyUsage);
}

}  // namespace

int run_qualify(std::span<const std::string_view> args) {
  const auto arguments = read_feed_arguments(args);
  if (const auto done = usage_or_help(arguments, "kestrandctl qualify", kQualifyUsage))
    return *done;
  const std::vector<std::string> feeds(arguments->files.begin(), arguments->files.end());
  if (feeds.empty()) return usage_error("expected at least one FEED (- for standard input)");
  if (std::count(feeds.begin(), feeds.end(), "-") > 1)
    return usage_error("standard input (-) can be read only once");

  std::vector<std::vector<Qualification>> per_feed;
  for (const std::string& feed : feeds) {
    // One feed in memory at a time: only its standings are kept.
    const auto records = read_feed_file(feed, arguments->content_type);
    if (!records) {
      if (records.error().unreadable) {
        std::fprintf(stderr, "kestrandctl qualify: %s\n", records.error().message.c_str());
        return 2;
      }
      std::fprintf(stderr, "%s: %s\n", feed.c_str(), records.error().message.c_str());
      return 1;
    }
    per_feed.push_back(qualifications(*records));
  }
  const QualifyReport report = make_qualify_report(feeds, std::move(per_feed));
  const std::string text =
      arguments->json ? format_qualify_json(report) : format_qualify_text(report);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "kestrandctl qualify: cannot write the report: %s\n",
                 std::strerror(errno));
    return 2;
  }
  return 0;
}

}  // namespace kestrand::ctl
