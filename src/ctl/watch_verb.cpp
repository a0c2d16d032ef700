#include <poll.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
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
#include "client/time_text.h"
#include "ctl/chart.h"
#include "ctl/desktop_notifier.h"
#include "ctl/followed_service.h"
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

// Typed keys read one by one while this lives, neither echoed nor held until a line ends, so that
// q quits as it is typed and nothing but the view is ever on the screen. Ctrl-C still sends
// SIGINT. Does nothing when standard input is not a terminal.
class KeysAsTyped {
 public:
  KeysAsTyped() {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios keys = saved_;
      keys.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
      keys.c_cc[VMIN] = 1;
      keys.c_cc[VTIME] = 0;
      restore_ = tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
    }
  }
  KeysAsTyped(const KeysAsTyped&) = delete;
  KeysAsTyped& operator=(const KeysAsTyped&) = delete;
  ~KeysAsTyped() {
    if (restore_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }

  // Whether typed keys reach the watch one by one.
  bool reads_keys() const { return restore_; }

 private:
  termios saved_{};
  bool restore_ = false;
};

// The terminal in full-screen mode while this lives.
class FullScreen {
 public:
  FullScreen() { std::fwrite(kEnterFullScreen.data(), 1, kEnterFullScreen.size(), stdout); }
  FullScreen(const FullScreen&) = delete;
  FullScreen& operator=(const FullScreen&) = delete;
  ~FullScreen() {
    std::fwrite(kLeaveFullScreen.data(), 1, kLeaveFullScreen.size(), stdout);
    std::fflush(stdout);
  }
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

// The keys of a watch: q quits; the others scroll the rows of the view.
enum class Key { quit, up, down, page_up, page_down, home, end };

// The keys in what was typed: letters, and the sequences of a terminal's arrows and paging keys
// (both cursor modes). Anything else is ignored.
std::vector<Key> keys_in(std::string_view typed) {
  static constexpr std::pair<std::string_view, Key> kSequences[] = {
      {"\x1b[A", Key::up},   {"\x1bOA", Key::up},       {"\x1b[B", Key::down},
      {"\x1bOB", Key::down}, {"\x1b[5~", Key::page_up}, {"\x1b[6~", Key::page_down},
      {"\x1b[H", Key::home}, {"\x1bOH", Key::home},     {"\x1b[1~", Key::home},
      {"\x1b[F", Key::end},  {"\x1bOF", Key::end},      {"\x1b[4~", Key::end},
      {"q", Key::quit},      {"Q", Key::quit},          {"k", Key::up},
      {"j", Key::down},      {"b", Key::page_up},       {" ", Key::page_down},
      {"g", Key::home},      {"G", Key::end},
  };
  std::vector<Key> keys;
  while (!typed.empty()) {
    std::size_t length = 1;
    for (const auto& [sequence, key] : kSequences) {
      if (typed.starts_with(sequence)) {
        keys.push_back(key);
        length = sequence.size();
        break;
      }
    }
    typed.remove_prefix(length);
  }
  return keys;
}

// The view's status line: when the table was read, or why there is none, or that it is old (the
// mark, first: the key fact).
StatusLine status_line(const client::FollowedTable& table, bool owner_is_new, std::time_t now) {
  // A translation with {1} where the mark stands: split there.
  const auto marked = [](const std::string& text) {
    const std::size_t at = text.find('\x01');
    return StatusLine{text.substr(0, at), tr("OLD table"), text.substr(at + 1)};
  };
  const auto& read_at = table.read_at();
  switch (table.presence()) {
    case client::Presence::live:
      return {fill(tr("Table read {1}"), {client::spoken_moment(*read_at, now)}), {}, {}};
    case client::Presence::waiting:
      return {owner_is_new ? tr("No table yet: kestrand has just started and is downloading the "
                                "feed")
                           : tr("No table yet: kestrand has not finished its first download of "
                                "the feed"),
              {},
              {}};
    case client::Presence::away:
      if (!table.current())
        return {fill(tr("No table: kestrand left the bus {1}"),
                     {client::spoken_moment(*table.away_since(), now)}),
                {},
                {}};
      return marked(fill(tr("{1}: kestrand left the bus {2}; read {3}"),
                         {"\x01", client::spoken_moment(*table.away_since(), now),
                          client::spoken_moment(*read_at, *table.away_since())}));
    case client::Presence::back:
      return marked(fill(tr("{1}: kestrand is back {2}, without a table yet; read {3}"),
                         {"\x01", client::spoken_moment(*table.back_since(), now),
                          client::spoken_moment(*read_at, *table.back_since())}));
  }
  return {};
}

// One watch of the service's table: the table shown, then again after every CountsUpdated from
// the owner of its name, until a signal, q or the loss of the bus ends it. When the service
// leaves the bus the last table stays, marked as old, until the service is back with a table.
class Watch {
 public:
  Watch(sd_bus* bus, const WatchOptions& options) : bus_(bus), options_(options) {}
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Follows the table until the end; returns the exit status.
  int run(int signal_fd) {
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
        if (!write_output(kVerb, hello)) return WatchEnd{kExitUsage, {}};
      }
      if (Step end = show()) return *end;
      for (;;) {
        if (Step end = process_bus()) return *end;
        if (Step end = wait(signal_fd)) return *end;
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
        report(kVerb, notice_);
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
      const StatusLine status = status_line(table(), followed_->owner_is_new(), std::time(nullptr));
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
    if (!write_output(kVerb, bytes)) return WatchEnd{kExitUsage, {}};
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
      if (!options_.view) report(kVerb, notice_);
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
      report(kVerb, tr("kestrand left the session bus"));
    } else if (before == client::Presence::away) {
      report(kVerb, tr("kestrand is back on the session bus"));
    }
  }

  // Waits for the bus, a signal, a key or the reader of a pipe going away: SIGWINCH redraws the
  // view; q and the other signals end the watch.
  Step wait(int signal_fd) {
    const int events = sd_bus_get_events(bus_);
    // A pipe's reader that went away shows as an error on standard output: the watch ends then,
    // not at its next write, minutes later.
    const bool pipe_out = !options_.view && !options_.quiet;
    const bool keys = keys_ && keys_->reads_keys() && keys_open_;
    pollfd fds[4] = {{sd_bus_get_fd(bus_), static_cast<short>(events < 0 ? 0 : events), 0},
                     {signal_fd, POLLIN, 0},
                     {keys ? STDIN_FILENO : -1, POLLIN, 0},
                     {pipe_out ? STDOUT_FILENO : -1, 0, 0}};
    if (poll(fds, 4, bus_poll_timeout(bus_)) < 0 && errno != EINTR) {
      const int error = errno;
      return WatchEnd{kExitUsage, std::string("poll: ") + std::strerror(error)};
    }
    if (fds[3].revents & (POLLERR | POLLHUP)) end_on_closed_pipe();
    if (fds[2].revents != 0)
      if (Step end = read_keys()) return end;
    if (!(fds[1].revents & POLLIN)) return {};
    signalfd_siginfo info{};
    if (::read(signal_fd, &info, sizeof info) == sizeof info && info.ssi_signo == SIGWINCH)
      return show();
    return WatchEnd{kExitSuccess, {}};
  }

  // q (or Q) ends the watch as Ctrl-C does; the arrows, j and k, the paging keys, space and b,
  // g and G scroll the view's rows; other keys do nothing.
  Step read_keys() {
    char typed[64];
    const ssize_t n = ::read(STDIN_FILENO, typed, sizeof typed);
    if (n <= 0) {
      if (n == 0 || errno != EINTR) keys_open_ = false;
      return {};
    }
    const std::size_t before = skip_;
    for (const Key key : keys_in(std::string_view(typed, static_cast<std::size_t>(n)))) {
      switch (key) {
        case Key::quit:
          return WatchEnd{kExitSuccess, {}};
        case Key::up:
          skip_ = skip_ > 0 ? skip_ - 1 : 0;
          break;
        case Key::down:
          ++skip_;
          break;
        case Key::page_up:
          skip_ = skip_ > page_ ? skip_ - page_ : 0;
          break;
        case Key::page_down:
          skip_ += page_;
          break;
        case Key::home:
          skip_ = 0;
          break;
        case Key::end:
          skip_ = kAll / 2;
          break;
      }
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
    keys_.reset();
    for (const std::string& warning : deferred_) report(kVerb, warning);
    if (!end.error.empty()) report(kVerb, end.error);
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
