// kestrandctl: reads the service's table of counts, follows it, or reads saved feeds offline.
#include <csignal>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/help_text.h"
#include "ctl/messages.h"
#include "ctl/options.h"
#include "ctl/reporting.h"
#include "ctl/verbs.h"

namespace {

using namespace kestrand::ctl;

struct Command {
  std::string_view name;
  const char* summary;  // marked for translation, translated when shown
  int (*run)(std::span<const std::string_view>);
  std::string (*help)();
};

constexpr Command kCommands[] = {
    {"counts", noop("print the table of sponsorships (a chart on a terminal)"), run_counts,
     counts_help},
    {"watch", noop("print the table, then again after every update"), run_watch, watch_help},
    {"status", noop("whether kestrand runs, and what it did last"), run_status, status_help},
    {"parse", noop("read a saved feed offline"), run_parse, parse_help},
    {"qualify", noop("who has the sponsorships a candidacy needs, in saved feeds"), run_qualify,
     qualify_help},
};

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

int show(std::string_view text) {
  return write_output({}, text) ? kExitSuccess : kExitUsage;
}

// kestrandctl help [COMMAND]
int run_help(std::span<const std::string_view> args) {
  if (args.empty()) return show(main_help());
  if (args.size() > 1) return usage_error("help", unknown_argument(args[1]));
  const Command* command = find_command(args[0]);
  if (command == nullptr) return usage_error("help", fill(tr("unknown command '{1}'"), {args[0]}));
  return show(command->help());
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away ends every command the same way (reporting.h); a write must not kill
  // the process before it has given the terminal back.
  std::signal(SIGPIPE, SIG_IGN);
  set_up_messages();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return usage_error({}, tr("missing command"));
  const std::string_view first = args.front();
  const std::span<const std::string_view> rest(args.begin() + 1, args.end());
  if (first == "--help" || first == "-h") return show(main_help());
  if (first == "--version") return show("kestrandctl " KESTRAND_VERSION "\n");
  if (first == "help") return run_guarded("help", [&] { return run_help(rest); });
  if (const Command* command = find_command(first))
    return run_guarded(command->name, [&] { return command->run(rest); });
  if (first.starts_with('-')) return usage_error({}, unknown_argument(first));
  return usage_error({}, fill(tr("unknown command '{1}'"), {first}));
}
