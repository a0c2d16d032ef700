#include <poll.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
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

constexpr std::string_view watch_usage =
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
    std::fwrite(enter_full_screen.data(), 1, enter_full_screen.size(), stdout);
  }
  FullScreen(const FullScreen&) = delete;
  FullScreen& operator=(const FullScreen&) = delete;
  ~FullScreen() {
    std::fwrite(leave_full_screen.data(), 1, leave_full_screen.size(), stdout);
    std::fflush(stdout);
    if (restore_input_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }

 private:
  termios saved_{};
  bool restore_input_ = false;
};

int on_counts_updated(sd_bus_message*, void* userdata, sd_bus_error*) {
  *static_cast<bool*>(userdata) = true;
  return 0;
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

}  // namespace

int run_watch(std::span<const std::string_view> args) {
  const auto arguments = read_bus_arguments(args, true);
  if (!arguments) return usage_error("kestrandctl", arguments.error(), watch_usage);
  if (arguments->help) {
    std::fputs(watch_usage.data(), stdout);
    return 0;
  }
  const bool json = arguments->json;
  const bool view = !json && isatty(STDOUT_FILENO);
  const bool colour = use_colour(arguments->colour, view);
  // A text table has as many lines as candidates: an empty line tells where each one ends.
  const std::string_view separator = json ? "" : "\n";

  // These signals arrive through a descriptor we poll: SIGINT, SIGTERM and SIGHUP end the watch
  // quietly (the terminal restored), SIGWINCH redraws the view at the new size.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  if (view) sigaddset(&signals, SIGWINCH);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (signal_fd < 0) {
    std::perror("kestrandctl: signalfd");
    return 2;
  }

  const BusPtr bus = connect_or_report();
  if (!bus) return 1;
  std::string notice;  // a warning kept in view
  std::optional<DesktopNotifier> notifier;
  if (arguments->notify) {
    notifier.emplace(bus.get());
    // Written before the view starts, it stays on the person's screen when the view ends.
    if (const auto warning = notifier->take_warning()) {
      notice = "kestrandctl: " + *warning;
      std::fprintf(stderr, "%s\n", notice.c_str());
    }
  }
  bool updated = false;
  // Subscribe before the first read, so that no update between the two goes unseen.
  const auto subscription = subscribe_counts_updated(bus.get(), on_counts_updated, &updated);
  if (!subscription) {
    std::fprintf(stderr, "kestrandctl: cannot subscribe to CountsUpdated: %s\n",
                 subscription.error().c_str());
    return 1;
  }
  auto first = fetch_counts(bus.get());
  if (!first) {
    std::fprintf(stderr, "%s\n", first.error().c_str());
    return 1;
  }

  CountsMap current = std::move(*first);
  std::optional<CountsMap> previous;
  std::string status = "Read " + local_time_now();
  std::string deferred;  // warnings for standard error once the screen is back
  std::optional<FullScreen> screen;
  if (view) screen.emplace();

  const auto show = [&] {
    if (!view) return write_or_report(format_table(current, json) + std::string(separator));
    const auto entries = chart_entries(current, previous ? &*previous : nullptr);
    return write_or_report(
        draw_watch_frame(entries, status, notice, terminal_size(STDOUT_FILENO), colour));
  };
  const auto finish = [&](int status_code, const std::string& error) {
    screen.reset();
    if (!deferred.empty()) std::fputs(deferred.c_str(), stderr);
    if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
    return status_code;
  };
  const auto take_warning = [&] {
    if (!notifier) return false;
    const auto warning = notifier->take_warning();
    if (!warning) return false;
    const std::string line = "kestrandctl: " + *warning;
    if (!view) {
      std::fprintf(stderr, "%s\n", line.c_str());
      return false;
    }
    notice = line;
    deferred += line + "\n";
    return true;
  };

  if (!show()) return finish(2, {});
  for (;;) {
    int r;
    while ((r = sd_bus_process(bus.get(), nullptr)) > 0) {
      if (take_warning() && !show()) return finish(2, {});
      if (!updated) continue;
      updated = false;
      auto counts = fetch_counts(bus.get());
      if (!counts) return finish(1, counts.error());
      if (notifier) {
        for (const Notification& n : notifications_for(current, *counts, notifier->markup()))
          notifier->notify(n);
        take_warning();
      }
      previous = std::move(current);
      current = std::move(*counts);
      status = "Updated " + local_time_now();
      if (!show()) return finish(2, {});
    }
    if (r < 0) return finish(1, "kestrandctl: lost the session bus: " + bus_error_description(r));
    const int events = sd_bus_get_events(bus.get());
    pollfd fds[2] = {{sd_bus_get_fd(bus.get()), static_cast<short>(events < 0 ? 0 : events), 0},
                     {signal_fd, POLLIN, 0}};
    if (poll(fds, 2, bus_timeout_ms(bus.get())) < 0 && errno != EINTR) {
      const int error = errno;
      return finish(2, std::string("kestrandctl: poll: ") + std::strerror(error));
    }
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info{};
      if (read(signal_fd, &info, sizeof info) == sizeof info && info.ssi_signo == SIGWINCH) {
        if (!show()) return finish(2, {});
        continue;
      }
      return finish(0, {});
    }
  }
}

}  // namespace kestrand::ctl
