// kestrandctl: reads the service's table of counts, watches it, or reads saved feeds offline.
#include <csignal>
#include <cstdio>
#include <string_view>
#include <vector>

#include "ctl/verbs.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: kestrandctl COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  counts [--json] [--color[=WHEN]]         print the service's table of sponsorships\n"
    "  watch [--json] [--color[=WHEN]] [--notify]\n"
    "                                           print the table, then again after every update\n"
    "  parse [--content-type VALUE] [--json] FILE\n"
    "                                           read a feed file (- for standard input) offline\n"
    "  qualify [--content-type VALUE] [--json] FEED...\n"
    "                                           who has what a candidacy needs, in saved feeds\n"
    "\n"
    "On a terminal the table is a bar chart with the line of the 500 sponsorships a candidacy\n"
    "needs; otherwise one line per candidate, COUNT<TAB>CANDIDATE, most sponsored first.\n"
    "Exit status: 0 success, 1 the command failed, 2 usage or I/O error.\n";

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away is an output error (exit status 2), not a signal that kills us.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  const std::string_view verb = args.front();
  const std::span<const std::string_view> rest(args.begin() + 1, args.end());
  if (verb == "--help" || verb == "-h" || verb == "help") {
    std::fputs(kUsage.data(), stdout);
    return 0;
  }
  if (verb == "parse") return kestrand::ctl::run_parse(rest);
  if (verb == "qualify") return kestrand::ctl::run_qualify(rest);
  if (verb == "counts") return kestrand::ctl::run_counts(rest);
  if (verb == "watch") return kestrand::ctl::run_watch(rest);
  std::fprintf(stderr, "kestrandctl: unknown command '%.*s'\n%s", static_cast<int>(verb.size()),
               verb.data(), kUsage.data());
  return 2;
}
