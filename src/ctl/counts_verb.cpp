/*
 * Prints the table of counts once: arguments are read first, then the bus is connected, the table
 * fetched, and the form of output picked. With --json, or when standard output is not a terminal,
 * format_table writes the text; otherwise chart_lines draws a chart sized to the terminal. Each
 * failing step returns its exit status at once, so no part of a table is written unless the whole
 * of it was fetched.
 */
#include <unistd.h>
#include <string>
#include <string_view>

#include "client/service_client.h"
#include "ctl/chart.h"
#include "ctl/help_text.h"
#include "ctl/messages.h"
#include "ctl/options.h"
#include "ctl/reporting.h"
#include "ctl/session.h"
#include "ctl/table.h"
#include "ctl/terminal.h"
#include "ctl/verbs.h"

namespace kestrand::ctl {
namespace {

constexpr std::string_view kVerb = "counts";

// Lines of the screen besides the candidates and "… N more": the chart's heading and summary,
// and the shell's prompt after them.
constexpr std::size_t kChartOtherRows = 3;

}  // namespace

std::string counts_help() {
  return format_help({
      {tr("kestrandctl counts [--top N] [--json] [--color[=WHEN]]")},
      {tr("Print the table of sponsorships that kestrand serves on the session bus, most "
          "sponsored first."),
       tr("On a terminal it is a bar chart with the line of the 500 sponsorships a candidacy "
          "needs, cut to the rows that fit the screen: its last lines say how many more there "
          "are and how to see them, and how many candidates have 500 or more. Otherwise (a "
          "pipe, a file) it is one line COUNT<TAB>CANDIDATE per candidate, the same whatever "
          "the terminal, the language or the options, --top aside.")},
      {{tr("Options:"), bus_option_help(false)}},
      {tr("Exit status: 0 printed, 1 kestrand could not be reached on the session bus, 2 usage "
          "or output error.")},
  });
}

int run_counts(std::span<const std::string_view> args) {
  const auto arguments = read_bus_arguments(args, false);
  // Settled before the bus is touched, so --help and usage errors get their answer even where no
  // session bus can be reached.
  if (const auto done = usage_or_help(arguments, kVerb, counts_help)) return *done;
  const BusPtr bus = connect_or_report(kVerb);
  if (!bus) return kExitFailed;
  const auto counts = client::fetch_counts(bus.get());
  if (!counts) {
    report(kVerb, counts.error());
    return kExitFailed;
  }
  const std::size_t top = arguments->top.value_or(kAll);
  if (arguments->json || !isatty(STDOUT_FILENO))
    return write_output(kVerb, format_table(*counts, arguments->json, top)) ? kExitSuccess
                                                                            : kExitUsage;

  // The first screen tells the story: the leaders, the 500 line and how many reached it. With
  // --top the person chose how many, whatever the height.
  const TerminalSize size = terminal_size(STDOUT_FILENO);
  // With 24 rows and no --top, room is 21: 40 candidates then give 20 bars and the "… N more"
  // line, which with heading, summary and prompt fill the screen exactly. A screen of 3 rows or
  // fewer gets room 1, since the unsigned subtraction would otherwise wrap or leave 0.
  const std::size_t room =
      arguments->top ? kAll : (size.rows > kChartOtherRows ? size.rows - kChartOtherRows : 1);
  const ChartStyle style{size.columns, use_colour(arguments->colour, true), top, room};
  std::string chart;
  for (const std::string& line : chart_lines(client::table_rows(*counts), style))
    chart += line + '\n';
  return write_output(kVerb, chart) ? kExitSuccess : kExitUsage;
}

}  // namespace kestrand::ctl
