#include <poll.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/counts_client.h"
#include "client/notification_text.h"
#include "client/service_client.h"
#include "client/time_text.h"
#include "ctl/chart.h"
#include "ctl/desktop_notifier.h"
#include "ctl/help_text.h"
#include "ctl/messages.h"
#include "ctl/options.h"
#include "ctl/reporting.h"
#include "ctl/session.h"
#include "ctl/table.h"
#include "ctl/terminal.h"
#include "ctl/verbs.h"
#include "ctl/watch_frame.h"

namespace kestrand::ctl {
namespace {

constexpr std::string_view kVerb = "watch";

// The terminal in full-screen mode while this lives, with typed keys neither echoed nor held
// until a line ends (q is read as it is typed), so that nothing but the view is ever on the
// alternate screen. Ctrl-C still sends SIGINT.
class FullScreen {
 public:
  FullScreen() {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios keys = saved_;
      keys.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
      keys.c_cc[VMIN] = 1;
      keys.c_cc[VTIME] = 0;
      restore_input_ = tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
    }
    std::fwrite(kEnterFullScreen.data(), 1, kEnterFullScreen.size(), stdout);
  }
  FullScreen(const FullScreen&) = delete;
  FullScreen& operator=(const FullScreen&) = delete;
  ~FullScreen() {
    std::fwrite(kLeaveFullScreen.data(), 1, kLeaveFullScreen.size(), stdout);
    std::fflush(stdout);
    if (restore_input_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }

  // Whether typed keys reach the watch one by one.
  bool reads_keys() const { return restore_input_; }

 private:
  termios saved_{};
  bool restore_input_ = false;
};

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
  const bool view = !arguments.quiet && !arguments.json && isatty(STDOUT_FILENO);
  return {arguments.json,
          view,
          use_colour(arguments.colour, view),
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

// SIGINT, SIGTERM and SIGHUP end the watch quietly (the terminal restored); with a view, SIGWINCH
// redraws it at the new size. They arrive through the descriptor returned, which the watch polls.
// Error: the line to report.
std::expected<int, std::string> watch_signals(bool view) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  if (view) sigaddset(&signals, SIGWINCH);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int fd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return std::unexpected(std::string("signalfd: ") + std::strerror(error));
  }
  return fd;
}

// Milliseconds until the bus's next timeout, for poll; -1 for none.
int bus_timeout_ms(sd_bus* bus) {
  std::uint64_t deadline = UINT64_MAX;
  sd_bus_get_timeout(bus, &deadline);
  if (deadline == UINT64_MAX) return -1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t now_usec = now.tv_sec * 1'000'000ull + now.tv_nsec / 1000;
  return deadline > now_usec ? static_cast<int>((deadline - now_usec + 999) / 1000) : 0;
}

// One watch of the service's table: the table shown, then again after every CountsUpdated, until
// a signal, q or a failure ends it. When the service leaves the bus the last table stays, marked
// as old, until the service is back with a table.
class Watch {
 public:
  Watch(sd_bus* bus, const WatchOptions& options) : bus_(bus), options_(options) {}
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Follows the table until the end; returns the exit status.
  int run(int signal_fd) {
    const WatchEnd end = [&] {
      if (Step end = start()) return *end;
      if (options_.view) screen_.emplace();
      if (Step end = show()) return *end;
      for (;;) {
        if (Step end = process_bus()) return *end;
        if (Step end = wait(signal_fd)) return *end;
      }
    }();
    return finish(end);
  }

 private:
  // Asks for notifications, subscribes to CountsUpdated and to the name's owner changes, and
  // reads the first table. Subscribed first, so that no update between the two goes unseen.
  Step start() {
    if (options_.notify) {
      notifier_.emplace(bus_);
      // Written before the view starts, it stays on the person's screen when the view ends.
      if (const auto warning = notifier_->take_warning()) {
        notice_ = *warning;
        report(kVerb, notice_);
      }
    }
    auto updates = client::subscribe_counts_updated(bus_, on_counts_updated, this);
    if (!updates)
      return WatchEnd{kExitFailed,
                      fill(tr("cannot subscribe to CountsUpdated: {1}"), {updates.error()})};
    updates_ = std::move(*updates);
    auto owners = client::subscribe_owner_changes(bus_, on_owner_changed, this);
    if (!owners)
      return WatchEnd{kExitFailed,
                      fill(tr("cannot follow the service's name: {1}"), {owners.error()})};
    owners_ = std::move(*owners);
    auto first = client::fetch_counts(bus_);
    if (!first) return WatchEnd{kExitFailed, first.error()};
    current_ = std::move(*first);
    read_at_ = std::time(nullptr);
    return {};
  }

  static int on_counts_updated(sd_bus_message*, void* userdata, sd_bus_error*) {
    static_cast<Watch*>(userdata)->updated_ = true;
    return 0;
  }

  static int on_owner_changed(sd_bus_message* message, void* userdata, sd_bus_error*) {
    if (const auto owned = client::gives_an_owner(message))
      static_cast<Watch*>(userdata)->owned_ = owned;
    return 0;
  }

  // The first line of the view: when the table was read, and whether it is old.
  std::string status() const {
    const std::string date = client::local_date(read_at_);
    const std::string time = client::local_time(read_at_);
    if (!away_since_) return fill(tr("Table read on {1} at {2}"), {date, time});
    if (!back_since_)
      return fill(tr("OLD table, read on {1} at {2}: kestrand left the bus at {3}"),
                  {date, time, client::local_time(*away_since_)});
    return fill(tr("OLD table, read on {1} at {2}: kestrand is back since {3}, without a table "
                   "yet"),
                {date, time, client::local_time(*back_since_)});
  }

  // The chart on the view; otherwise the text table, and an empty line that tells where it ends.
  Step show() {
    if (options_.quiet) return {};
    std::string bytes;
    if (options_.view) {
      const auto entries = client::table_rows(current_, previous_ ? &*previous_ : nullptr);
      bytes = draw_watch_frame(entries, status(), notice_, terminal_size(STDOUT_FILENO),
                               options_.colour, options_.top);
    } else {
      bytes = format_table(current_, options_.json, options_.top) + (options_.json ? "" : "\n");
    }
    if (!write_output(kVerb, bytes)) return WatchEnd{kExitUsage, {}};
    return {};
  }

  // Handles every message the bus has: a new notifier warning is shown, the name's owner
  // followed, an update read.
  Step process_bus() {
    int r;
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
      if (take_warning())
        if (Step end = show()) return end;
      if (const auto owned = std::exchange(owned_, std::nullopt))
        if (Step end = *owned ? came_back() : went_away()) return end;
      if (!std::exchange(updated_, false)) continue;
      if (Step end = update()) return end;
    }
    if (r < 0)
      return WatchEnd{kExitFailed,
                      fill(tr("lost the session bus: {1}"), {bus_error_description(r)})};
    return {};
  }

  // The service left the bus: the table stays, marked as old.
  Step went_away() {
    if (away_since_ && !back_since_) return {};
    away_since_ = std::time(nullptr);
    back_since_.reset();
    say(tr("kestrand left the session bus"));
    return options_.view ? show() : Step{};
  }

  // The service is back: its table replaces the old one, unless it has none yet (it has not read
  // the feed): then the old one stays until the first update.
  Step came_back() {
    if (!away_since_) return {};
    back_since_ = std::time(nullptr);
    say(tr("kestrand is back on the session bus"));
    auto counts = client::fetch_counts(bus_);
    if (!counts) return WatchEnd{kExitFailed, counts.error()};
    if (!counts->empty()) return take(std::move(*counts));
    return options_.view ? show() : Step{};
  }

  // CountsUpdated came: the new table is read, notified and shown.
  Step update() {
    auto counts = client::fetch_counts(bus_);
    if (!counts) return WatchEnd{kExitFailed, counts.error()};
    return take(std::move(*counts));
  }

  Step take(CountsMap counts) {
    if (notifier_) {
      for (const client::Notification& n :
           client::notifications_for(current_, counts, notifier_->markup()))
        notifier_->notify(n);
      take_warning();
    }
    previous_ = std::move(current_);
    current_ = std::move(counts);
    read_at_ = std::time(nullptr);
    away_since_.reset();
    back_since_.reset();
    return show();
  }

  // Waits for the bus, a signal, a key or the reader of a pipe going away: SIGWINCH redraws the
  // view; q and the other signals end the watch.
  Step wait(int signal_fd) {
    const int events = sd_bus_get_events(bus_);
    // A pipe's reader that went away shows as an error on standard output: the watch ends then,
    // not at its next write, minutes later.
    const bool pipe_out = !options_.view && !options_.quiet;
    const bool keys = screen_ && screen_->reads_keys() && keys_open_;
    pollfd fds[4] = {{sd_bus_get_fd(bus_), static_cast<short>(events < 0 ? 0 : events), 0},
                     {signal_fd, POLLIN, 0},
                     {keys ? STDIN_FILENO : -1, POLLIN, 0},
                     {pipe_out ? STDOUT_FILENO : -1, 0, 0}};
    if (poll(fds, 4, bus_timeout_ms(bus_)) < 0 && errno != EINTR) {
      const int error = errno;
      return WatchEnd{kExitUsage, std::string("poll: ") + std::strerror(error)};
    }
    if (fds[3].revents & (POLLERR | POLLHUP)) end_on_closed_pipe();
    if (fds[2].revents != 0)
      if (Step end = read_keys()) return end;
    if (!(fds[1].revents & POLLIN)) return {};
    signalfd_siginfo info{};
    if (read(signal_fd, &info, sizeof info) == sizeof info && info.ssi_signo == SIGWINCH)
      return show();
    return WatchEnd{kExitSuccess, {}};
  }

  // q (or Q) ends the watch as Ctrl-C does; other keys do nothing.
  Step read_keys() {
    char typed[64];
    const ssize_t n = read(STDIN_FILENO, typed, sizeof typed);
    if (n <= 0) {
      if (n == 0 || errno != EINTR) keys_open_ = false;
      return {};
    }
    if (std::string_view(typed, static_cast<std::size_t>(n)).find_first_of("qQ") !=
        std::string_view::npos)
      return WatchEnd{kExitSuccess, {}};
    return {};
  }

  // What the person should know about the service, outside the view: on standard error.
  void say(const std::string& line) {
    if (!options_.view) report(kVerb, line);
  }

  // A warning of the notifier, if there is a new one: on standard error at once without a view;
  // with one, kept in view and written on standard error once the screen is back. Returns
  // whether the view must be drawn again.
  bool take_warning() {
    if (!notifier_) return false;
    const auto warning = notifier_->take_warning();
    if (!warning) return false;
    if (!options_.view) {
      report(kVerb, *warning);
      return false;
    }
    notice_ = *warning;
    deferred_.push_back(*warning);
    return true;
  }

  // The terminal given back, then what is left to say on standard error.
  int finish(const WatchEnd& end) {
    screen_.reset();
    for (const std::string& warning : deferred_) report(kVerb, warning);
    if (!end.error.empty()) report(kVerb, end.error);
    return end.status;
  }

  sd_bus* bus_;
  const WatchOptions options_;
  std::optional<DesktopNotifier> notifier_;
  BusSlotPtr updates_;
  BusSlotPtr owners_;
  bool updated_ = false;       // CountsUpdated came since the table was last read
  std::optional<bool> owned_;  // the name's owner changed: whether it has one now
  CountsMap current_;
  std::optional<CountsMap> previous_;
  std::time_t read_at_ = 0;                // when the table shown was read
  std::optional<std::time_t> away_since_;  // the service left the bus, the table is old
  std::optional<std::time_t> back_since_;  // and is back, without a table yet
  std::string notice_;                     // a warning kept in view
  std::vector<std::string> deferred_;      // warnings for standard error once the screen is back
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
          "the previous table; q or Ctrl-C quits. Otherwise: the lines of 'kestrandctl counts', "
          "each table followed by an empty line (with --json: one object per line). When "
          "kestrand leaves the bus, the last table stays, marked as old, until it is back.")},
      {{tr("Options:"), bus_option_help(true)}},
      {tr("Exit status: 0 interrupted, 1 kestrand could not be reached or the bus was lost, 2 "
          "usage or output error.")},
  });
}

int run_watch(std::span<const std::string_view> args) {
  const auto arguments = read_bus_arguments(args, true);
  if (const auto done = usage_or_help(arguments, kVerb, watch_help)) return *done;
  if (arguments->quiet && !arguments->notify)
    return usage_error(kVerb, tr("--quiet is for --notify: without it there is nothing to do"));
  const WatchOptions options = watch_options(*arguments);
  const auto signal_fd = watch_signals(options.view);
  if (!signal_fd) {
    report(kVerb, signal_fd.error());
    return kExitUsage;
  }
  const BusPtr bus = connect_or_report(kVerb);
  if (!bus) return kExitFailed;
  Watch watch(bus.get(), options);
  return watch.run(*signal_fd);
}

}  // namespace kestrand::ctl
