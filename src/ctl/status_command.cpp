// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bus/counts_interface.h"
#include "client/service_client.h"
#include "client/service_state.h"
#include "client/shown_text.h"
#include "client/time_text.h"
#include "ctl/commands.h"
#include "ctl/help_text.h"
#include "ctl/messages.h"
#include "ctl/options.h"
#include "ctl/reporting.h"
#include "ctl/session.h"
#include "ctl/table.h"
#include "ctl/terminal.h"

namespace kestrand::ctl {
namespace {

constexpr std::string_view kCommand = "status";

std::string date_time(std::time_t when) {
  return client::spoken_date_time(when);
}

// What the user manager or the bus said is outside input: made safe to show.
std::string shown(std::string_view text) {
  return client::shown_text(text).text;
}

std::string unknown(const std::string& why) {
  return fill(tr("cannot be known: {1}"), {shown(why)});
}

// Each test returns as soon as a fact is missing, so pid and since are dereferenced only when they
// are there.
std::string name_line(const client::NameState& name) {
  if (!name.owned)
    return name.activatable
               ? fill(tr("{1} has no owner; the first call starts kestrand (D-Bus activation)"),
                      {kBusName})
               : fill(tr("{1} has no owner, and this bus cannot start kestrand"), {kBusName});
  if (!name.pid)
    return fill(tr("{1} is owned (the bus does not say by which process)"), {kBusName});
  const std::string pid = std::to_string(*name.pid);
  if (!name.since) return fill(tr("{1} is owned by PID {2}"), {kBusName, pid});
  return fill(tr("{1} is owned by PID {2}, running since {3}"),
              {kBusName, pid, date_time(*name.since)});
}

// Builds the line from the inside out: "UNIT is active (running)", then the time, then the main
// PID. Each step passes the whole line so far as {1}, which lets a translation place the addition
// where its grammar wants it.
std::string unit_line(const client::UnitState& unit) {
  // Returns early because a unit that was not found has no state worth telling.
  if (unit.load_state == "not-found")
    return fill(tr("{1} is not installed for the user manager"), {client::kServiceUnit});
  std::string state = shown(unit.active_state) + " (" + shown(unit.sub_state) + ")";
  // For a failed unit the result says more than the sub-state: "failed (result: exit-code)"
  // instead of "failed (failed)".
  if (unit.active_state == "failed" && !unit.result.empty())
    state = shown(unit.active_state) + " (" + fill(tr("result: {1}"), {shown(unit.result)}) + ")";
  std::string line = fill(tr("{1} is {2}"), {client::kServiceUnit, state});
  if (unit.since) line = fill(tr("{1} since {2}"), {line, date_time(*unit.since)});
  // systemd gives 0 when the unit has no main process.
  if (unit.main_pid != 0)
    line = fill(tr("{1}, main PID {2}"), {line, std::to_string(unit.main_pid)});
  return line;
}

std::string journal_line(const std::optional<client::JournalLine>& line, bool with_text) {
  // The journal was read but holds no such entry; a journal that could not be read is worded by
  // unknown() instead.
  if (!line) return tr("none in the journal");
  if (!with_text) return date_time(line->when);
  return date_time(line->when) + " " + shown(line->text);
}

// "LABEL: VALUE" lines (each label with its colon, as the language writes it), the labels
// right-aligned to one column; on a terminal, values wrapped to its width under their own start.
std::string labelled(const std::vector<std::pair<std::string, std::string>>& lines,
                     std::size_t columns) {
  // Measured in display columns, not bytes, because a translated label may hold letters of several
  // bytes.
  std::size_t label_columns = 0;
  for (const auto& [label, value] : lines)
    label_columns = std::max(label_columns, client::display_width(label));
  // The widest label and one space. In English "systemd unit:" is 13 wide, so values start after
  // 14 columns.
  const std::size_t indent = label_columns + 1;
  std::string out;
  for (const auto& [label, value] : lines) {
    // Cannot go below zero, as label_columns is the maximum over these same labels. "Session
    // bus:", 12 wide, gets one space.
    out.append(label_columns - client::display_width(label), ' ');
    out += label + " ";
    // Wraps only if more than 20 columns remain for the value: with an indent of 14, a width of 80
    // leaves 66, while 30 turns wrapping off. The test also keeps the unsigned subtraction from
    // going below zero.
    const std::size_t room = columns > indent + 20 ? columns - indent : kAll;
    bool first = true;
    for (const std::string& part : wrap_words(value, room, room)) {
      if (!first) out.append(indent, ' ');
      out += part + '\n';
      first = false;
    }
    // A value that yields no parts still has to end its line.
    if (first) out += '\n';
  }
  return out;
}

}  // namespace

std::string status_help() {
  return format_help({
      {"kestrandctl status"},
      {tr("Tell whether kestrand runs, and what it did last."),
       tr("Whether its name is owned on the session bus, by which process and since when; under "
          "a systemd user manager, the state of kestrand.service; from the journal, the time of "
          "the last update and the last failure with its time. What cannot be known here is "
          "said so. Nothing is started: a stopped kestrand stays stopped.")},
      {{tr("Options:"), {help_option_help()}}},
      {tr("Exit status: 0 kestrand runs, 3 it does not, 1 the session bus could not be used, 2 "
          "usage error.")},
  });
}

int run_status(std::span<const std::string_view> args) {
  const auto arguments = read_help_only(args);
  if (const auto done = usage_or_help(arguments, kCommand, status_help)) return *done;
  const BusPtr bus = connect_or_report(kCommand);
  // Status 1 and not 3: without the bus it is unknown whether kestrand runs.
  if (!bus) return kExitFailed;
  const auto name = client::read_name_state(bus.get());
  if (!name) {
    report(kCommand, fill(tr("cannot ask the session bus: {1}"), {shown(name.error())}));
    return kExitFailed;
  }
  // From here a failure no longer ends the run. The name's state decides the headline and exit
  // status, so it was required; the unit and the journal only fill their own lines, which then say
  // why they cannot be known.
  const auto unit = client::read_unit_state(bus.get());
  const auto journal = client::read_journal_state();

  std::vector<std::pair<std::string, std::string>> lines = {
      {tr("Session bus:"), name_line(*name)},
      {tr("systemd unit:"), unit ? unit_line(*unit) : unknown(unit.error())},
      {tr("Last update:"),
       journal ? journal_line(journal->last_update, false) : unknown(journal.error())},
      {tr("Last failure:"),
       journal ? journal_line(journal->last_failure, true) : unknown(journal.error())},
  };
  const std::size_t columns = isatty(STDOUT_FILENO) ? terminal_size(STDOUT_FILENO).columns : kAll;
  // The headline rests on the name alone: if the unit is active but the name has no owner, it
  // still says "not running" and the status is 3.
  const std::string text =
      std::string(name->owned ? tr("kestrand is running.") : tr("kestrand is not running.")) +
      "\n" + labelled(lines, columns);
  // Failed output takes precedence over the service's state, so a script does not read 0 or 3 from
  // a report that was not fully written.
  if (!write_output(kCommand, text)) return kExitUsage;
  return name->owned ? kExitSuccess : kExitNotRunning;
}

}  // namespace kestrand::ctl
