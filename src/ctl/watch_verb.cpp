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

#include "bus/counts_client.h"
#include "ctl/chart.h"
#include "ctl/desktop_notifier.h"
#include "ctl/notification_text.h"
#include "ctl/options.h"
#include "ctl/service_client.h"
#include "ctl/table.h"
#include "ctl/terminal.h"
#include "ctl/verbs.h"
#include "ctl/watch_frame.h"

namespace kestrand::ctl {
namespace {

constexpr std::string_view kWatchUsage =
    "Usage: kestrandctl watch [--json] [--color[=WHEN]] [--notify]\n"
    "Prints the table, then again after every CountsUpdated, until interrupted. On a terminal:\n"
    "the chart of `kestrandctl counts`, redrawn in place on the alternate screen, with the local\n"
    "time of the last update and each candidate's change since the previous table. Otherwise:\n"
    "the text tables, separated by an empty line (with --json: one object per line).\n"
    "  --color[=WHEN]  colour the chart: auto (default), always, never\n"
    "  --notify        desktop notifications: the largest gains of every update that changes\n"
    "                  the counts, and one for every candidate that reaches 500\n"
    "Exit status: 0 interrupted, 1 kestrand is not on the bus or the bus was lost, 2 usage or\n"
    "output error.\n";

std::string local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, n);
}

// The terminal in full-screen mode while this lives, with the echo of typed keys off, so that
// nothing but the view is ever on the alternate screen.
class FullScreen {
 public:
  FullScreen() {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      restore_input_ = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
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
};

WatchOptions watch_options(const BusArguments& arguments) {
  const bool view = !arguments.json && isatty(STDOUT_FILENO);
  return {arguments.json, view, use_colour(arguments.colour, view), arguments.notify};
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
    return std::unexpected(std::string("kestrandctl: signalfd: ") + std::strerror(error));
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
// a signal or a failure ends it.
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
  // Asks for notifications, subscribes to CountsUpdated and reads the first table. Subscribed
  // first, so that no update between the two goes unseen.
  Step start() {
    if (options_.notify) {
      notifier_.emplace(bus_);
      // Written before the view starts, it stays on the person's screen when the view ends.
      if (const auto warning = notifier_->take_warning()) {
        notice_ = "kestrandctl: " + *warning;
        std::fprintf(stderr, "%s\n", notice_.c_str());
      }
    }
    auto subscription = subscribe_counts_updated(bus_, on_counts_updated, &updated_);
    if (!subscription)
      return WatchEnd{1, "kestrandctl: cannot subscribe to CountsUpdated: " + subscription.error()};
    subscription_ = std::move(*subscription);
    auto first = fetch_counts(bus_);
    if (!first) return WatchEnd{1, first.error()};
    current_ = std::move(*first);
    status_ = "Read " + local_time_now();
    return {};
  }

  static int on_counts_updated(sd_bus_message*, void* userdata, sd_bus_error*) {
    *static_cast<bool*>(userdata) = true;
    return 0;
  }

  // The chart on the view; otherwise the text table, and an empty line that tells where it ends.
  Step show() {
    std::string bytes;
    if (options_.view) {
      const auto entries = chart_entries(current_, previous_ ? &*previous_ : nullptr);
      bytes = draw_watch_frame(entries, status_, notice_, terminal_size(STDOUT_FILENO),
                               options_.colour);
    } else {
      bytes = format_table(current_, options_.json) + (options_.json ? "" : "\n");
    }
    if (!write_or_report(bytes)) return WatchEnd{2, {}};
    return {};
  }

  // Handles every message the bus has: a new notifier warning is shown, an update read.
  Step process_bus() {
    int r;
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
      if (take_warning())
        if (Step end = show()) return end;
      if (!updated_) continue;
      updated_ = false;
      if (Step end = update()) return end;
    }
    if (r < 0) return WatchEnd{1, "kestrandctl: lost the session bus: " + bus_error_description(r)};
    return {};
  }

  // CountsUpdated came: the new table is read, notified and shown.
  Step update() {
    auto counts = fetch_counts(bus_);
    if (!counts) return WatchEnd{1, counts.error()};
    if (notifier_) {
      for (const Notification& n : notifications_for(current_, *counts, notifier_->markup()))
        notifier_->notify(n);
      take_warning();
    }
    previous_ = std::move(current_);
    current_ = std::move(*counts);
    status_ = "Updated " + local_time_now();
    return show();
  }

  // Waits for the bus or a signal: SIGWINCH redraws the view, the others end the watch.
  Step wait(int signal_fd) {
    const int events = sd_bus_get_events(bus_);
    pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(events < 0 ? 0 : events), 0},
                     {signal_fd, POLLIN, 0}};
    if (poll(fds, 2, bus_timeout_ms(bus_)) < 0 && errno != EINTR) {
      const int error = errno;
      return WatchEnd{2, std::string("kestrandctl: poll: ") + std::strerror(error)};
    }
    if (!(fds[1].revents & POLLIN)) return {};
    signalfd_siginfo info{};
    if (read(signal_fd, &info, sizeof info) == sizeof info && info.ssi_signo == SIGWINCH)
      return show();
    return WatchEnd{0, {}};
  }

  // A warning of the notifier, if there is a new one: on standard error at once without a view;
  // with one, kept in view and written on standard error once the screen is back. Returns
  // whether the view must be drawn again.
  bool take_warning() {
    if (!notifier_) return false;
    const auto warning = notifier_->take_warning();
    if (!warning) return false;
    const std::string line = "kestrandctl: " + *warning;
    if (!options_.view) {
      std::fprintf(stderr, "%s\n", line.c_str());
      return false;
    }
    notice_ = line;
    deferred_ += line + "\n";
    return true;
  }

  // The terminal given back, then what is left to say on standard error.
  int finish(const WatchEnd& end) {
    screen_.reset();
    if (!deferred_.empty()) std::fputs(deferred_.c_str(), stderr);
    if (!end.error.empty()) std::fprintf(stderr, "%s\n", end.error.c_str());
    return end.status;
  }

  sd_bus* bus_;
  const WatchOptions options_;
  std::optional<DesktopNotifier> notifier_;
  BusSlotPtr subscription_;
  bool updated_ = false;  // CountsUpdated came since the table was last read
  CountsMap current_;
  std::optional<CountsMap> previous_;
  std::string status_;    // the first line of the view: when the table was read
  std::string notice_;    // a warning kept in view
  std::string deferred_;  // warnings for standard error once the screen is back
  std::optional<FullScreen> screen_;
};

}  // namespace

int run_watch(std::span<const std::string_view> args) {
  const auto arguments = read_bus_arguments(args, true);
  if (const auto done = usage_or_help(arguments, "kestrandctl", kWatchUsage)) return *done;
  const WatchOptions options = watch_options(*arguments);
  const auto signal_fd = watch_signals(options.view);
  if (!signal_fd) {
    std::fprintf(stderr, "%s\n", signal_fd.error().c_str());
    return 2;
  }
  const BusPtr bus = connect_or_report();
  if (!bus) return 1;
  Watch watch(bus.get(), options);
  return watch.run(*signal_fd);
}

}  // namespace kestrand::ctl
