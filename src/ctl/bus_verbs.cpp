/*
 * Implements the counts and watch verbs of kestrandctl. Both parse their flags, connect and call
 * print_counts, whose result becomes the exit status. The watch adds a subscription and an event
 * loop: the CountsUpdated handler sets a flag, the loop checks it after each sd_bus_process step
 * and fetches the table again, and poll sleeps on the bus and a signal descriptor together.
 */
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "bus/counts_client.h"
#include "bus/session_bus.h"
#include "ctl/table.h"
#include "ctl/verbs.h"

namespace kestrand::ctl {

namespace {

constexpr std::string_view counts_usage =
    "Usage: kestrandctl counts [--json]\n"
    "Prints the table that kestrand serves on the session bus: one line COUNT<TAB>CANDIDATE per\n"
    "candidate, most sponsored first; with --json one object {\"CANDIDATE\": COUNT, ...}.\n"
    "Exit status: 0 printed, 1 kestrand is not on the bus, 2 usage or output error.\n";
constexpr std::string_view watch_usage =
    "Usage: kestrandctl watch [--json]\n"
    "Prints the table, then again after every CountsUpdated, until interrupted. Tables are\n"
    "separated by an empty line (with --json: one object per line).\n"
    "Exit status: 0 interrupted, 1 kestrand is not on the bus or the bus was lost, 2 usage or\n"
    "output error.\n";

struct Flags {
  bool json = false;
  bool help = false;
};

// Reads "[--json]" or "--help"; nullopt after reporting a usage error.
std::optional<Flags> parse_flags(std::string_view usage, std::span<const std::string_view> args) {
  Flags flags;
  for (const std::string_view arg : args) {
    if (arg == "--json") {
      flags.json = true;
    } else if (arg == "--help" || arg == "-h") {
      // Only noted here, and the scan goes on: `--help --bogus` still ends as a usage error and
      // prints nothing on standard output.
      flags.help = true;
    } else {
      std::fprintf(stderr, "kestrandctl: unknown argument '%.*s'\n%.*s",
                   static_cast<int>(arg.size()), arg.data(), static_cast<int>(usage.size()),
                   usage.data());
      return std::nullopt;
    }
  }
  if (flags.help) std::fwrite(usage.data(), 1, usage.size(), stdout);
  return flags;
}

// A null result means the reason is already on standard error, so callers only have to return
// status 1.
BusPtr connect_or_report() {
  auto bus = connect_session_bus(current_bus_environment());
  if (bus) return std::move(*bus);
  std::fprintf(stderr, "kestrandctl: cannot use the session bus: %s\n",
               bus.error().description.c_str());
  return nullptr;
}

// Fetches and prints the table, then `after` (the separator of a watch); returns the exit
// status (0 when printed).
int print_counts(sd_bus* bus, bool json, std::string_view after = {}) {
  const auto counts = call_get_counts(bus);
  if (!counts) {
    if (counts.error().service_absent)
      std::fputs("kestrandctl: kestrand is not running on the session bus\n", stderr);
    else
      std::fprintf(stderr, "kestrandctl: GetCounts failed: %s\n",
                   counts.error().description.c_str());
    return 1;
  }
  const std::string table = format_table(*counts, json) + std::string(after);
  // Flushing after each table gets it to a pipe at once, and makes a write error such as a full
  // disk show up here, where it can still become status 2.
  if (std::fwrite(table.data(), 1, table.size(), stdout) != table.size() ||
      std::fflush(stdout) != 0) {
    std::perror("kestrandctl: standard output");
    return 2;
  }
  return 0;
}

// Runs inside sd_bus_process, so it only sets the flag and leaves fetching and printing to the
// loop. Returning 0 lets sd-bus go on to other handlers.
int on_counts_updated(sd_bus_message*, void* userdata, sd_bus_error*) {
  *static_cast<bool*>(userdata) = true;
  return 0;
}

}  // namespace

int run_counts(std::span<const std::string_view> args) {
  const auto flags = parse_flags(counts_usage, args);
  if (!flags) return 2;
  if (flags->help) return 0;
  const BusPtr bus = connect_or_report();
  if (!bus) return 1;
  return print_counts(bus.get(), flags->json);
}

int run_watch(std::span<const std::string_view> args) {
  const auto flags = parse_flags(watch_usage, args);
  if (!flags) return 2;
  if (flags->help) return 0;
  const bool json = flags->json;
  // A text table has as many lines as candidates: an empty line tells where each one ends.
  const std::string_view separator = json ? "" : "\n";

  // SIGINT and SIGTERM end the watch quietly; they arrive through a descriptor we poll.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked signals stay pending for the descriptor to report; unblocked, their default action
  // would kill the process before poll could see them.
  sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
  const int signal_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
  if (signal_fd < 0) {
    std::perror("kestrandctl: signalfd");
    return 2;
  }

  const BusPtr bus = connect_or_report();
  if (!bus) return 1;
  // Declared before the subscription, so it outlives it: the handler writes through this address.
  bool updated = false;
  // Subscribe before the first read, so that no update between the two goes unseen.
  const auto subscription = subscribe_counts_updated(bus.get(), on_counts_updated, &updated);
  if (!subscription) {
    std::fprintf(stderr, "kestrandctl: cannot subscribe to CountsUpdated: %s\n",
                 subscription.error().c_str());
    return 1;
  }
  if (const int status = print_counts(bus.get(), json, separator); status != 0) return status;

  for (;;) {
    int r;
    // Processes until nothing is left before sleeping, because messages sd-bus has already read
    // into its own queue would not wake poll.
    while ((r = sd_bus_process(bus.get(), nullptr)) > 0) {
      if (!updated) continue;
      // Cleared before the fetch, so that a signal dispatched later sets it again and gets a print
      // of its own.
      updated = false;
      if (const int status = print_counts(bus.get(), json, separator); status != 0) return status;
    }
    if (r < 0) {
      std::fprintf(stderr, "kestrandctl: lost the session bus: %s\n",
                   bus_error_description(r).c_str());
      return 1;
    }
    const int events = sd_bus_get_events(bus.get());
    std::uint64_t deadline = UINT64_MAX;
    sd_bus_get_timeout(bus.get(), &deadline);
    int timeout_ms = -1;
    // The deadline is an absolute CLOCK_MONOTONIC time in microseconds; UINT64_MAX means none, and
    // poll then waits without limit. Rounding up keeps poll from waking too early: 1500
    // microseconds left give 2 ms, and a deadline already passed gives 0.
    if (deadline != UINT64_MAX) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const std::uint64_t now_usec = now.tv_sec * 1'000'000ull + now.tv_nsec / 1000;
      timeout_ms = deadline > now_usec ? static_cast<int>((deadline - now_usec + 999) / 1000) : 0;
    }
    pollfd fds[2] = {{sd_bus_get_fd(bus.get()), static_cast<short>(events < 0 ? 0 : events), 0},
                     {signal_fd, POLLIN, 0}};
    // After EINTR the revents fields still hold their initial 0, so the check below fails and the
    // loop simply goes round again.
    if (poll(fds, 2, timeout_ms) < 0 && errno != EINTR) {
      std::perror("kestrandctl: poll");
      return 2;
    }
    if (fds[1].revents & POLLIN) return 0;
  }
}

}  // namespace kestrand::ctl
