// SPDX-License-Identifier: GPL-3.0-or-later
// kestrandctl: reads the service's table of counts, follows it, or reads saved feeds offline.
#include <algorithm>
#include <csignal>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/commands.h"
#include "ctl/help_text.h"
#include "ctl/messages.h"
#include "ctl/options.h"
#include "ctl/reporting.h"

namespace {

using namespace kestrand::ctl;

// `run` gets the arguments after the command's name and returns the exit status; `help` returns
// the finished text, which show() prints.
struct Command {
  std::string_view name;
  const char* summary;  // marked for translation, translated when shown
  int (*run)(std::span<const std::string_view>);
  std::string (*help)();
};

// An entry here is enough for a command to be dispatched, listed in the main help in this order
// and suggested for a misspelling. "help" is not among them: its code reads this table, so main,
// main_help and unknown_command each add it themselves. The summaries are constants, set before
// any language is known, hence noop here and tr in main_help.
constexpr Command kCommands[] = {
    {"counts", noop("print the table of sponsorships (a chart on a terminal)"), run_counts,
     counts_help},
    {"watch", noop("print the table, then again after every update"), run_watch, watch_help},
    {"status", noop("whether kestrand runs, and what it did last"), run_status, status_help},
    {"parse", noop("read a saved feed offline"), run_parse, parse_help},
    {"qualify", noop("who has the sponsorships a candidacy needs, in saved feeds"), run_qualify,
     qualify_help},
};

// Exact names only: a shortened command is not run, merely suggested by unknown_command.
const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

std::string main_help() {
  std::vector<HelpItem> commands;
  for (const Command& command : kCommands)
    commands.push_back({std::string(command.name), tr(command.summary)});
  commands.push_back({"help", tr("show the help of kestrandctl or of a command")});
  return format_help({
      {tr("kestrandctl COMMAND [OPTION]..."), "kestrandctl --help | --version"},
      {tr("Read the table of sponsorships that kestrand serves on the session bus, follow it, "
          "or read saved feeds.")},
      {{tr("Commands:"), commands},
       {tr("Options:"), {help_option_help(), {"    --version", tr("show the version and exit")}}}},
      {tr("'kestrandctl COMMAND --help' shows the options of a command; kestrandctl(1) tells "
          "more."),
       tr("Exit status: 0 success, 1 the command failed, 2 usage or I/O error; status: 3 "
          "kestrand is not running.")},
  });
}

// A help text that could not be written ends with the status shared by usage and I/O errors.
int show(std::string_view text) {
  return write_output({}, text) ? kExitSuccess : kExitUsage;
}

std::string help_help() {
  return format_help({
      {tr("kestrandctl help [COMMAND]")},
      {tr("Show the help of kestrandctl, or of COMMAND as 'kestrandctl COMMAND --help' does.")},
      {{tr("Options:"), {help_option_help()}}},
      {tr("Exit status: 0 shown, 2 usage error.")},
  });
}

// Edits that turn `a` into `b`: a letter added, removed, replaced, or two swapped.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i letters of `a` and the first j of `b`. The borders
  // filled below are the cost against an empty text: i removals or j additions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two neighbouring letters swapped count as one edit: "wacth" to "watch" costs 1 here, where
      // replacing both letters would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// "unknown command 'NAME'", with the command meant when one is close: the start of one
// ("stat"), or at most two edits away ("count", "wacth").
std::string unknown_command(std::string_view name) {
  std::vector<std::string_view> names;
  for (const Command& command : kCommands) names.push_back(command.name);
  names.push_back("help");
  std::vector<std::string_view> close;
  // One more than the largest distance accepted, so that the first candidate within two edits
  // always beats it.
  std::size_t best = 3;
  for (const std::string_view candidate : names) {
    // A start counts as one edit however much is missing: "stat" is two letters short of "status"
    // yet scores 1. One letter alone is too little for this and is measured by its edits.
    const std::size_t distance =
        name.size() >= 2 && candidate.starts_with(name) ? 1 : edit_distance(name, candidate);
    // A strictly nearer candidate discards those before it; an equal one joins them. The second
    // test must also check for 3, because `best` starts there and a candidate at that distance
    // would otherwise pass.
    if (distance < best) close.clear();
    if (distance <= best && distance < 3) close.push_back(candidate);
    best = std::min(best, distance);
  }
  const std::string unknown = fill(tr("unknown command '{1}'"), {shown_argument(name)});
  // Three or more equally near names are no help, so none is suggested then.
  if (close.size() == 1) return fill(tr("{1}; did you mean '{2}'?"), {unknown, close.front()});
  if (close.size() == 2)
    return fill(tr("{1}; did you mean '{2}' or '{3}'?"), {unknown, close[0], close[1]});
  return unknown;
}

// kestrandctl help [COMMAND]
int run_help(std::span<const std::string_view> args) {
  if (args.empty()) return show(main_help());
  // "help" has no entry in kCommands and find_command would not find it, so it is answered before
  // the lookup. The option forms give the same text.
  if (args.front() == "help" || args.front() == "--help" || args.front() == "-h") {
    if (args.size() > 1) return usage_error("help", unknown_argument(args[1]));
    return show(help_help());
  }
  if (args.size() > 1) return usage_error("help", unknown_argument(args[1]));
  const Command* command = find_command(args[0]);
  if (command == nullptr) {
    // A word with a dash was meant as an option, so it is not compared with the commands' names.
    if (args[0].starts_with('-')) return usage_error("help", unknown_argument(args[0]));
    return usage_error("help", unknown_command(args[0]));
  }
  return show(command->help());
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away ends every command the same way (reporting.h); a write must not kill
  // the process before it has given the terminal back.
  std::signal(SIGPIPE, SIG_IGN);
  // Has to come before the first tr(), which the missing-command message below may already need.
  kestrand::client::set_up_messages(kDomain);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  // Must precede front() and begin() + 1, which need at least one argument.
  if (args.empty()) return usage_error({}, tr("missing command"));
  const std::string_view first = args.front();
  // A view into `args`, which lives until main returns. Options before a command are not skipped:
  // "--help" and "--version" are recognised only as the first word here, and whatever follows a
  // command is that command's to read.
  const std::span<const std::string_view> rest(args.begin() + 1, args.end());
  if (first == "--help" || first == "-h") return show(main_help());
  if (first == "--version") return show("kestrandctl " KESTRAND_VERSION "\n");
  if (first == "help") return run_guarded("help", [&] { return run_help(rest); });
  // The table is asked before the dash is looked at; what is left is reported as an unknown option
  // or an unknown command.
  if (const Command* command = find_command(first))
    return run_guarded(command->name, [&] { return command->run(rest); });
  if (first.starts_with('-')) return usage_error({}, unknown_argument(first));
  return usage_error({}, unknown_command(first));
}
