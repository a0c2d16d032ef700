// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/notification_text.h"
#include "client/service_reply.h"
#include "ctl/chart.h"
#include "ctl/commands.h"
#include "ctl/desktop_notifier.h"
#include "ctl/followed_service.h"
#include "ctl/help_text.h"
#include "ctl/messages.h"
#include "ctl/options.h"
#include "ctl/reporting.h"
#include "ctl/session.h"
#include "ctl/table.h"
#include "ctl/terminal.h"
#include "ctl/watch_frame.h"
#include "ctl/watch_screen.h"
#include "ctl/watch_wait.h"

namespace kestrand::ctl {
namespace {

constexpr std::string_view kCommand = "watch";

// What the arguments ask of the watch. A view: the chart redrawn in place on a terminal.
struct WatchOptions {
  bool json;
  bool view;
  bool colour;
  bool notify;
  bool quiet;       // no table at all
  std::size_t top;  // the most sponsored shown at most
};

WatchOptions watch_options(const BusArguments& arguments) {
  const bool on_terminal = isatty(STDOUT_FILENO);
  const bool view = !arguments.quiet && !arguments.json && on_terminal;
  return {arguments.json,
          view,
          use_colour(arguments.colour, on_terminal && !arguments.json),
          arguments.notify,
          arguments.quiet,
          arguments.top.value_or(kAll)};
}

// How a watch ends: its exit status, and the line to write on standard error (empty: none).
struct WatchEnd {
  int status;
  std::string error;
};

// Each step of a watch returns the end it came to, or nothing when the watch goes on.
using Step = std::optional<WatchEnd>;

// One watch of the service's table: the table shown, then again after every CountsUpdated from
// the owner of its name, until a signal, q or the loss of the bus ends it. When the service
// leaves the bus the last table stays, marked as old, until the service is back with a table:
// which table is shown, and whether it is live, old or not there yet, is client::FollowedTable's
// (fed by FollowedService); the watch shows it, on the view or on standard output.
class Watch {
 public:
  Watch(sd_bus* bus, const WatchOptions& options) : bus_(bus), options_(options) {}
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Follows the table until the end; returns the exit status. SIGINT, SIGTERM and SIGHUP end
  // the watch quietly (the terminal restored); with a view, SIGWINCH redraws it at the new size.
  int run(const WatchSignals& signals) {
    const WatchEnd end = [&] {
      if (Step end = start()) return *end;
      if (options_.view || (options_.quiet && isatty(STDOUT_FILENO))) keys_.emplace();
      if (options_.view) {
        screen_.emplace();
      } else if (options_.quiet && isatty(STDOUT_FILENO)) {
        // Nothing else will show: say once what goes on, and how to end it.
        const std::string hello =
            (keys_->reads_keys() ? tr("Watching kestrand: a desktop notification for every "
                                      "update. q quits.")
                                 : tr("Watching kestrand: a desktop notification for every "
                                      "update. Ctrl-C quits.")) +
            "\n";
        if (!write_output(kCommand, hello)) return WatchEnd{kExitUsage, {}};
      }
      if (Step end = show()) return *end;
      for (;;) {
        if (Step end = process_bus()) return *end;
        if (Step end = wait(signals)) return *end;
      }
    }();
    return finish(end);
  }

 private:
  const client::FollowedTable& table() const { return followed_->table(); }

  // Asks for notifications, follows the service's name and CountsUpdated, and reads the first
  // table, which may start kestrand (D-Bus activation): the later reads start nothing.
  Step start() {
    if (options_.notify) {
      notifier_.emplace(bus_);
      // Written before the view starts, it stays on the person's screen when the view ends.
      if (const auto warning = notifier_->take_warning()) {
        notice_ = *warning;
        report(kCommand, notice_);
      }
    }
    auto followed = FollowedService::follow(bus_);
    if (!followed) return WatchEnd{kExitFailed, followed.error()};
    followed_ = std::move(*followed);
    auto first = followed_->read(true);
    if (!first) return WatchEnd{kExitFailed, client::failure_text(first.error())};
    fresh_ = *first;
    return {};
  }

  // The chart on the view; otherwise the text table when there is a new one, and an empty line
  // that tells where it ends.
  Step show() {
    if (options_.quiet) return {};
    std::string bytes;
    if (options_.view) {
      const TerminalSize size = terminal_size(STDOUT_FILENO);
      const StatusLine status =
          watch_status_line(table(), followed_->owner_is_new(), std::time(nullptr));
      if (table().current()) {
        const auto rows = client::table_rows(*table().current(),
                                             table().previous() ? &*table().previous() : nullptr);
        // Never scrolled past the last row, so that the first key up moves at once.
        const ChartStyle style =
            watch_chart_style(size, !notice_.empty(), options_.colour, options_.top, 0);
        const std::size_t listed = std::min(rows.size(), options_.top);
        skip_ = std::min(skip_, listed - chart_rows(rows.size(), style));
        page_ = std::max<std::size_t>(chart_rows(rows.size(), style), 1);
        bytes = draw_watch_frame(std::span<const ChartEntry>(rows), status, notice_, size,
                                 options_.colour, options_.top, skip_);
      } else {
        bytes = draw_watch_frame(std::nullopt, status, notice_, size, options_.colour);
      }
    } else {
      if (!std::exchange(fresh_, false)) return {};
      bytes = format_table(*table().current(), options_.json, options_.top, options_.colour) +
              (options_.json ? "" : "\n");
    }
    if (!write_output(kCommand, bytes)) return WatchEnd{kExitUsage, {}};
    return {};
  }

  // Handles every message the bus has: a new notifier warning is shown, the name's owner
  // followed, an update read.
  Step process_bus() {
    int r;
    for (;;) {
      const client::Presence before = table().presence();
      if ((r = sd_bus_process(bus_, nullptr)) <= 0) break;
      bool redraw = take_warning();
      if (followed_->take_read_due()) redraw = read() || redraw;
      if (const client::Presence now = table().presence(); now != before) {
        say_presence(before, now);
        redraw = true;
      }
      if (redraw)
        if (Step end = show()) return end;
    }
    if (r < 0)
      return WatchEnd{kExitFailed,
                      fill(tr("lost the session bus: {1}"), {bus_error_description(r)})};
    return {};
  }

  // Reads the table, which starts nothing; notifies what changed. A failed read keeps the table
  // shown (old, if the owner has gone) and says why. Returns whether to draw again.
  bool read() {
    const auto read = followed_->read(false);
    if (!read) {
      // Nobody owns the name: its departure, which the presence tells.
      if (read.error().problem == client::ServiceProblem::absent) return false;
      notice_ = client::failure_text(read.error());
      if (!options_.view) report(kCommand, notice_);
      return true;
    }
    if (!*read) return false;
    fresh_ = true;
    if (notifier_ && table().previous()) {
      for (const client::Notification& n :
           client::notifications_for(*table().previous(), *table().current(), notifier_->markup()))
        notifier_->notify(n);
      take_warning();
    }
    return true;
  }

  // What the person should know of the service's comings and goings, outside the view: on
  // standard error.
  void say_presence(client::Presence before, client::Presence now) {
    if (options_.view) return;
    if (now == client::Presence::away) {
      report(kCommand, tr("kestrand left the session bus"));
    } else if (before == client::Presence::away) {
      report(kCommand, tr("kestrand is back on the session bus"));
    }
  }

  // Waits for the bus, a signal, a key or the reader of a pipe going away: SIGWINCH redraws the
  // view; q and the other signals end the watch.
  Step wait(const WatchSignals& signals) {
    WatchWaitSet set = bus_wait_set(bus_);
    set.signal_fd = signals.fd();
    if (keys_ && keys_->reads_keys() && keys_open_) set.keys_fd = STDIN_FILENO;
    // A pipe's reader that went away ends the watch then, not at its next write, minutes later.
    if (!options_.view && !options_.quiet) set.output_fd = STDOUT_FILENO;
    const auto woken = wait_for_watch(set);
    if (!woken) return WatchEnd{kExitUsage, woken.error()};
    if (woken->output_closed) end_on_closed_pipe();
    if (woken->keys)
      if (Step end = read_keys()) return end;
    if (woken->stop) return WatchEnd{kExitSuccess, {}};
    if (woken->resized) return show();
    return {};
  }

  // q (or Q) ends the watch as Ctrl-C does; the other keys of the view scroll its rows.
  Step read_keys() {
    char typed[64];
    const ssize_t n = ::read(STDIN_FILENO, typed, sizeof typed);
    if (n <= 0) {
      if (n == 0 || errno != EINTR) keys_open_ = false;
      return {};
    }
    const std::size_t before = skip_;
    for (const ViewKey key : view_keys(std::string_view(typed, static_cast<std::size_t>(n)))) {
      if (key == ViewKey::quit) return WatchEnd{kExitSuccess, {}};
      skip_ = scrolled(skip_, page_, key);
    }
    if (options_.view && skip_ != before) return show();
    return {};
  }

  // A warning of the notifier, if there is a new one: on standard error at once without a view;
  // with one, kept in view and written on standard error once the screen is back. Returns
  // whether the view must be drawn again.
  bool take_warning() {
    if (!notifier_) return false;
    const auto warning = notifier_->take_warning();
    if (!warning) return false;
    if (!options_.view) {
      report(kCommand, *warning);
      return false;
    }
    notice_ = *warning;
    deferred_.push_back(*warning);
    return true;
  }

  // The terminal given back, then what is left to say on standard error.
  int finish(const WatchEnd& end) {
    screen_.reset();
    keys_.reset();
    for (const std::string& warning : deferred_) report(kCommand, warning);
    if (!end.error.empty()) report(kCommand, end.error);
    return end.status;
  }

  sd_bus* bus_;
  const WatchOptions options_;
  std::optional<DesktopNotifier> notifier_;
  std::unique_ptr<FollowedService> followed_;
  bool fresh_ = false;                 // a table read that the pipe has not had yet
  std::string notice_;                 // a warning kept in view
  std::vector<std::string> deferred_;  // warnings for standard error once the screen is back
  std::size_t skip_ = 0;               // the view's rows scrolled off
  std::size_t page_ = 1;               // the view's rows of candidates
  std::optional<KeysAsTyped> keys_;
  std::optional<FullScreen> screen_;
  bool keys_open_ = true;  // standard input can still be read
};

}  // namespace

std::string watch_help() {
  return format_help({
      {tr("kestrandctl watch [--top N] [--json] [--color[=WHEN]] [--notify] [--quiet]")},
      {tr("Print the table, then again after every update of kestrand, until interrupted."),
       tr("On a terminal: the chart of 'kestrandctl counts', redrawn in place on the whole "
          "screen under the time kestrandctl read the table, with each candidate's change since "
          "the previous table; the arrows (or j and k), Page Up and Page Down (or b and space) "
          "scroll the rows that do not fit, q or Ctrl-C quits. Otherwise: the lines of "
          "'kestrandctl counts', each table followed by an empty line (with --json: one object "
          "per line). When kestrand leaves the bus, the last table stays, marked as old, until "
          "it is back. Only kestrand's own updates count: a CountsUpdated from any other "
          "program is ignored.")},
      {{tr("Options:"), bus_option_help(true)}},
      {tr("Exit status: 0 interrupted, 1 kestrand could not be reached or the bus was lost, 2 "
          "usage or output error.")},
  });
}

int run_watch(std::span<const std::string_view> args) {
  const auto arguments = read_bus_arguments(args, true);
  if (const auto done = usage_or_help(arguments, kCommand, watch_help)) return *done;
  if (arguments->quiet && !arguments->notify)
    return usage_error(kCommand, tr("--quiet is for --notify: without it there is nothing to do"));
  const WatchOptions options = watch_options(*arguments);
  const auto signals = WatchSignals::block(options.view);
  if (!signals) {
    report(kCommand, signals.error());
    return kExitUsage;
  }
  const BusPtr bus = connect_or_report(kCommand);
  if (!bus) return kExitFailed;
  Watch watch(bus.get(), options);
  return watch.run(*signals);
}

}  // namespace kestrand::ctl
