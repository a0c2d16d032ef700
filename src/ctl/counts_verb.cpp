#include <unistd.h>
#include <cstdio>
#include <string>
#include <string_view>

#include "ctl/chart.h"
#include "ctl/options.h"
#include "ctl/service_client.h"
#include "ctl/table.h"
#include "ctl/terminal.h"
#include "ctl/verbs.h"

namespace kestrand::ctl {
namespace {

constexpr std::string_view kCountsUsage =
    "Usage: kestrandctl counts [--json] [--color[=WHEN]]\n"
    "Prints the table that kestrand serves on the session bus, most sponsored first. On a\n"
    "terminal: a bar chart with the line of the 500 sponsorships a candidacy needs, and a mark\n"
    "for every candidate at or over it. Otherwise (a pipe, a file): one line COUNT<TAB>CANDIDATE\n"
    "per candidate. With --json one object {\"CANDIDATE\": COUNT, ...}.\n"
    "  --color[=WHEN]  colour the chart: auto (on a terminal), always or never; --color alone\n"
    "                  is always; never any colour while NO_COLOR is set\n"
    "Exit status: 0 printed, 1 kestrand is not on the bus, 2 usage or output error.\n";

}  // namespace

int run_counts(std::span<const std::string_view> args) {
  const auto arguments = read_bus_arguments(args, false);
  if (const auto done = usage_or_help(arguments, "kestrandctl", kCountsUsage)) return *done;
  const bool json = arguments->json;
  const BusPtr bus = connect_or_report();
  if (!bus) return 1;
  const auto counts = fetch_counts(bus.get());
  if (!counts) {
    std::fprintf(stderr, "%s\n", counts.error().c_str());
    return 1;
  }
  if (json || !isatty(STDOUT_FILENO)) return write_or_report(format_table(*counts, json)) ? 0 : 2;

  const auto entries = chart_entries(*counts);
  std::string chart;
  for (const std::string& line : chart_lines(
           entries, {terminal_size(STDOUT_FILENO).columns, use_colour(arguments->colour, true)}))
    chart += line + '\n';
  return write_or_report(chart) ? 0 : 2;
}

}  // namespace kestrand::ctl
