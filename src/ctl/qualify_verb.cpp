/*
 * Reads each feed in turn, reduces it to its date and standings, and prints one report over them
 * all. Arguments are settled before a feed is opened, so a usage error costs no reading. The text
 * is composed whole and written last, so a feed that fails leaves only a line on standard error
 * and no partial report.
 */
#include <unistd.h>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "client/feed_file.h"
#include "client/qualification.h"
#include "ctl/help_text.h"
#include "ctl/messages.h"
#include "ctl/options.h"
#include "ctl/qualify_text.h"
#include "ctl/reporting.h"
#include "ctl/table.h"
#include "ctl/terminal.h"
#include "ctl/verbs.h"

namespace kestrand::ctl {
namespace {

constexpr std::string_view kVerb = "qualify";

}  // namespace

std::string qualify_help() {
  return format_help({
      {tr("kestrandctl qualify [--content-type VALUE] [--json] FEED...")},
      {tr("Tell who has the sponsorships a candidacy needs, in saved feeds."),
       tr("For each candidate of the latest feed, most sponsored first: the sponsorships, the "
          "départements they come from, the most from any one of them, the sponsorships "
          "counted (at most 50 from each département) and whether the candidate qualifies: 500 "
          "counted, from at least 30 départements. With several feeds, read in the order of their "
          "publication whatever the order given, it tells the date from which each candidate "
          "qualified. FEED is read as by 'kestrandctl parse' (xz and gzip too).")},
      {{tr("Options:"), feed_option_help()}},
      {tr("Exit status: 0 success, 1 a feed could not be read, 2 usage error or a file that "
          "could not be read.")},
  });
}

int run_qualify(std::span<const std::string_view> args) {
  const auto arguments = read_feed_arguments(args);
  // Must come before arguments is dereferenced below: it ends the run when there are no arguments
  // to work on.
  if (const auto done = usage_or_help(arguments, kVerb, qualify_help)) return *done;
  const std::vector<std::string> feeds(arguments->files.begin(), arguments->files.end());
  if (feeds.empty()) return usage_error(kVerb, tr("missing FEED (- for standard input)"));
  // "- a -" counts two and is refused before the first read would use up the stream.
  if (std::count(feeds.begin(), feeds.end(), "-") > 1)
    return usage_error(kVerb, tr("standard input (-) can be read only once"));

  std::vector<client::FeedStandings> read;
  for (const std::string& feed : feeds) {
    // One feed in memory at a time: only its date and standings are kept.
    const auto records = client::read_feed_file(feed, arguments->content_type);
    // The first feed that fails ends the run with its own status, and the standings already read
    // are dropped.
    if (!records) return report_feed_error(kVerb, feed, records.error());
    read.push_back({feed, client::publication_date(*records), client::qualifications(*records)});
  }
  // The standings go over in the order of the arguments; nothing here sorts them by date.
  const client::QualifyReport report = client::make_qualify_report(std::move(read));
  // Through a pipe there is no width to fit, so names and columns stay whole.
  const std::size_t columns = isatty(STDOUT_FILENO) ? terminal_size(STDOUT_FILENO).columns : kAll;
  const std::string text =
      arguments->json ? format_qualify_json(report) : format_qualify_text(report, columns);
  return write_output(kVerb, text) ? kExitSuccess : kExitUsage;
}

}  // namespace kestrand::ctl
