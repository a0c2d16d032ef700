// SPDX-License-Identifier: GPL-3.0-or-later
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>

#include "client/service_reply.h"
#include "client/shown_text.h"
#include "ctl/chart.h"
#include "ctl/commands.h"
#include "ctl/counts_wait.h"
#include "ctl/help_text.h"
#include "ctl/messages.h"
#include "ctl/options.h"
#include "ctl/reporting.h"
#include "ctl/session.h"
#include "ctl/table.h"
#include "ctl/terminal.h"

namespace kestrand::ctl {
namespace {

constexpr std::string_view kCommand = "counts";

// Lines of the screen besides the candidates and "… N more": the chart's heading and summary,
// and the shell's prompt after them.
constexpr std::size_t kChartOtherRows = 3;

// Erases the line the cursor is on, from its start.
constexpr std::string_view kEraseLine = "\r\x1b[K";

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
          "the terminal, the language or the options, --top aside."),
       fill(tr("When kestrand has no table yet (it has just started, or its first download of "
               "the feed has not come), counts waits for it, at most {1} seconds."),
            {std::to_string(kFirstTableWait.count())})},
      {{tr("Options:"), bus_option_help(false)}},
      {tr("Exit status: 0 printed, 1 kestrand could not be reached on the session bus, 2 usage "
          "or output error, 4 no table yet (nothing printed).")},
  });
}

int run_counts(std::span<const std::string_view> args) {
  const auto arguments = read_bus_arguments(args, false);
  if (const auto done = usage_or_help(arguments, kCommand, counts_help)) return *done;
  const BusPtr bus = connect_or_report(kCommand);
  if (!bus) return kExitFailed;
  auto followed = FollowedService::follow(bus.get());
  if (!followed) {
    report(kCommand, followed.error());
    return kExitFailed;
  }
  const bool chart = !arguments->json && isatty(STDOUT_FILENO);
  const TerminalSize size = terminal_size(STDOUT_FILENO);

  // While kestrand has no table yet, a person is told what is awaited: on the screen, in place of
  // the chart to come, or on standard error when that is the terminal.
  bool waiting_shown = false;
  const auto say_waiting = [&](bool just_started) {
    const std::string sentence = client::first_download_sentence(just_started);
    if (chart) {
      const std::string line = fill(tr("{1}…"), {sentence});
      const std::string cut =
          client::truncated(client::shown_text(line), size.columns > 1 ? size.columns - 1 : 1).text;
      waiting_shown = write_output(kCommand, cut);
    } else if (isatty(STDERR_FILENO)) {
      report(kCommand, fill(tr("{1}; waiting for it, at most {2} seconds"),
                            {sentence, std::to_string(kFirstTableWait.count())}));
    }
  };
  const auto table = first_table(**followed, kFirstTableWait, say_waiting);
  if (waiting_shown && !write_output(kCommand, kEraseLine)) return kExitUsage;
  if (!table) {
    report(kCommand, table.error().line);
    return table.error().status;
  }
  const CountsMap& counts = **table;

  const std::size_t top = arguments->top.value_or(kAll);
  const bool colour = use_colour(arguments->colour, chart);
  if (!chart) {
    const std::string lines = arguments->json ? format_table(counts, true, top)
                                              : format_table(counts, false, top, colour);
    return write_output(kCommand, lines) ? kExitSuccess : kExitUsage;
  }

  // The first screen tells the story: the leaders, the 500 line and how many reached it. With
  // --top the person chose how many, whatever the height.
  const std::size_t room =
      arguments->top ? kAll : (size.rows > kChartOtherRows ? size.rows - kChartOtherRows : 1);
  ChartStyle style{size.columns, colour, top, room};
  std::string drawn;
  for (const std::string& line : chart_lines(client::table_rows(counts), style))
    drawn += line + '\n';
  return write_output(kCommand, drawn) ? kExitSuccess : kExitUsage;
}

}  // namespace kestrand::ctl
