// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>
#include <string_view>

#include "client/feed_file.h"
#include "counts/counts_map.h"
#include "ctl/commands.h"
#include "ctl/help_text.h"
#include "ctl/messages.h"
#include "ctl/options.h"
#include "ctl/reporting.h"
#include "ctl/table.h"

namespace kestrand::ctl {
namespace {

constexpr std::string_view kCommand = "parse";

}  // namespace

// Passed to usage_or_help as a function, so the text is built and translated only when help is
// asked for, not on a normal run.
std::string parse_help() {
  return format_help({
      {tr("kestrandctl parse [--content-type TYPE] [--json] FILE")},
      {tr("Read a saved feed offline, as kestrand reads a download, and print its sponsorships "
          "per candidate."),
       tr("FILE may be compressed with xz or gzip (known by its content, whatever its name); - "
          "reads standard input. The table is one line COUNT<TAB>CANDIDATE per candidate, most "
          "sponsored first. A feed that kestrand would refuse is reported with the error that "
          "kestrand would write.")},
      {{tr("Options:"), feed_option_help()}},
      {tr("Exit status: 0 success, 1 the feed could not be read, 2 usage error or a file that "
          "could not be read.")},
  });
}

// A FILE of "-" stands for standard input, and the reader gets it like any other name.
int run_parse(std::span<const std::string_view> args) {
  const auto arguments = read_feed_arguments(args);
  // This has to come before the first use of arguments->, which is valid only when reading
  // succeeded. It also has to precede the check for files: reading stops at --help, so "parse
  // --help" leaves the list empty and would otherwise be told that FILE is missing.
  if (const auto done = usage_or_help(arguments, kCommand, parse_help)) return *done;
  if (arguments->files.empty())
    return usage_error(kCommand, tr("missing FILE (- for standard input)"));
  // "parse a.xml b.xml" leaves two names here and is answered with "one FILE only, not 2", before
  // either is opened.
  if (arguments->files.size() > 1)
    return usage_error(
        kCommand, fill(tr("one FILE only, not {1}"), {std::to_string(arguments->files.size())}));

  const std::string_view file = arguments->files.front();
  const auto records = client::read_feed_file(file, arguments->content_type);
  if (!records) return report_feed_error(kCommand, file, records.error());
  // Output that cannot be written ends with the same status as a usage error.
  return write_output(kCommand, format_table(build_counts(*records), arguments->json))
             ? kExitSuccess
             : kExitUsage;
}

}  // namespace kestrand::ctl
