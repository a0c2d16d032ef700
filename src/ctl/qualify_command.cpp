// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "client/feed_file.h"
#include "client/number_text.h"
#include "client/qualification.h"
#include "ctl/commands.h"
#include "ctl/help_text.h"
#include "ctl/messages.h"
#include "ctl/options.h"
#include "ctl/pager.h"
#include "ctl/qualify_text.h"
#include "ctl/reporting.h"
#include "ctl/table.h"
#include "ctl/terminal.h"

namespace kestrand::ctl {
namespace {

constexpr std::string_view kCommand = "qualify";

}  // namespace

std::string qualify_help() {
  return format_help({
      {tr("kestrandctl qualify [--content-type TYPE] [--json] [--no-pager] FEED...")},
      {tr("Tell who has the sponsorships a candidacy needs, in saved feeds."),
       tr("For each candidate of the latest feed, most sponsored first: the sponsorships, the "
          "départements they come from, the most from any one of them, the sponsorships "
          "counted (at most 50 from each département) and whether the candidate qualifies: 500 "
          "counted, from at least 30 départements. With several feeds, read in the order of their "
          "publication whatever the order given, it tells the date from which each candidate "
          "qualified. FEED is read as by 'kestrandctl parse' (xz and gzip too); a feed that "
          "cannot be read is reported, and the others are read all the same. On a terminal the "
          "text goes through the pager and its columns fit the width.")},
      {{tr("Options:"), feed_option_help(true)}},
      {tr("Exit status: 0 success, 1 a feed could not be read, 2 usage error or a file that "
          "could not be read.")},
  });
}

// Works in three stages: read the feeds one by one, print one report on those that could be read,
// then print the errors gathered on the way. A bad feed therefore changes the exit status without
// stopping the table.
int run_qualify(std::span<const std::string_view> args) {
  const auto arguments = read_feed_arguments(args, true);
  if (const auto done = usage_or_help(arguments, kCommand, qualify_help)) return *done;
  const std::vector<std::string> feeds(arguments->files.begin(), arguments->files.end());
  if (feeds.empty()) return usage_error(kCommand, tr("missing FEED (- for standard input)"));
  // The first read of standard input uses it up, so a second "-" would have nothing left to read.
  // Checking here refuses "a.xml - -" before any feed is opened.
  if (std::count(feeds.begin(), feeds.end(), "-") > 1)
    return usage_error(kCommand, tr("standard input (-) can be read only once"));

  // As cat does with a file it cannot read: each bad feed is reported, the others are read. The
  // reports come after the table, where a person sees them when the pager ends.
  std::vector<client::FeedStandings> read;
  std::vector<std::string> errors;
  int status = kExitSuccess;
  for (const std::string& feed : feeds) {
    // One feed in memory at a time: only its date and standings are kept.
    const auto records = client::read_feed_file(feed, arguments->content_type);
    if (!records) {
      errors.push_back(feed_error_line(feed, records.error()));
      // The worst status wins whatever the order: a feed error (1) followed by an unreadable file
      // (2) ends in 2, and a later 1 does not lower it.
      status = std::max(status, feed_error_status(records.error()));
      continue;
    }
    read.push_back({feed, client::publication_date(*records), client::qualifications(*records)});
  }
  // Starts as true so that when no feed could be read, and nothing is printed, the result is the
  // status of the errors and not that of a failed write.
  bool written = true;
  if (!read.empty()) {
    const client::QualifyReport report = client::make_qualify_report(std::move(read));
    const bool terminal = isatty(STDOUT_FILENO);
    // JSON goes straight to standard output even on a terminal: no pager, no fitting to the width,
    // no digit grouping.
    if (arguments->json) {
      written = write_output(kCommand, format_qualify_json(report));
    } else {
      // On a terminal the numbers as the locale writes them; elsewhere plain digits.
      const std::size_t columns = terminal ? terminal_size(STDOUT_FILENO).columns : kAll;
      const client::DigitGrouping grouping =
          terminal ? client::digit_grouping() : client::DigitGrouping{};
      // page_output checks the terminal itself, so redirected text is written directly even
      // without --no-pager. It returns only after the pager has ended, which is what keeps the
      // error lines below off the pager's screen.
      written = page_output(kCommand, format_qualify_text(report, columns, grouping),
                            !arguments->no_pager);
    }
  }
  for (const std::string& error : errors) report(kCommand, error);
  // A failed write outranks the feeds' own status, because the table the person asked for is
  // incomplete.
  return written ? status : kExitUsage;
}

}  // namespace kestrand::ctl
