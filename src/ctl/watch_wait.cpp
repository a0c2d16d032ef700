// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/watch_wait.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "ctl/followed_service.h"

namespace kestrand::ctl {

// Folds signals, bus traffic, typed keys and a vanished output reader into one poll call.
// WatchSignals::block has to come before the wait, because a signal that is not blocked takes its
// normal action instead of becoming readable on the descriptor. bus_wait_set fills in the bus
// fields alone; the caller adds the other descriptors, and poll skips those left at -1.
// wait_for_watch then turns the poll results into flags.
std::expected<WatchSignals, std::string> WatchSignals::block(bool view) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  if (view) sigaddset(&signals, SIGWINCH);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int fd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (fd < 0) {
    // Saved first, since building the string may change errno.
    const int error = errno;
    return std::unexpected(std::string("signalfd: ") + std::strerror(error));
  }
  return WatchSignals(fd);
}

// The source is left with -1, so one destructor closes the descriptor.
WatchSignals::WatchSignals(WatchSignals&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

WatchSignals::~WatchSignals() {
  if (fd_ >= 0) close(fd_);
}

WatchWaitSet bus_wait_set(sd_bus* bus) {
  const int events = sd_bus_get_events(bus);
  WatchWaitSet set;
  set.bus_fd = sd_bus_get_fd(bus);
  set.bus_events = static_cast<short>(events < 0 ? 0 : events);
  set.timeout_ms = bus_poll_timeout(bus);
  return set;
}

std::expected<WatchWakeup, std::string> wait_for_watch(const WatchWaitSet& set) {
  // A pipe's reader that went away shows as an error on its writing end, with no event asked.
  pollfd fds[4] = {{set.bus_fd, set.bus_events, 0},
                   {set.signal_fd, POLLIN, 0},
                   {set.keys_fd, POLLIN, 0},
                   {set.output_fd, 0, 0}};
  WatchWakeup woken;
  if (poll(fds, 4, set.timeout_ms) < 0) {
    const int error = errno;
    if (error == EINTR) return woken;
    return std::unexpected(std::string("poll: ") + std::strerror(error));
  }
  // Error and hang-up bits count too, though they were not asked for.
  woken.bus = fds[0].revents != 0;
  woken.keys = fds[2].revents != 0;
  woken.output_closed = (fds[3].revents & (POLLERR | POLLHUP)) != 0;
  // One signal is read per wait; another still pending keeps the descriptor readable, so the next
  // poll returns at once.
  if (fds[1].revents & POLLIN) {
    signalfd_siginfo info{};
    const bool resized =
        read(set.signal_fd, &info, sizeof info) == sizeof info && info.ssi_signo == SIGWINCH;
    (resized ? woken.resized : woken.stop) = true;
  }
  return woken;
}

}  // namespace kestrand::ctl
