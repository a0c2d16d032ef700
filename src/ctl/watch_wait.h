// SPDX-License-Identifier: GPL-3.0-or-later
// What a watch waits for between two turns of its loop: the bus (its descriptor, or its next
// timeout), a signal, a typed key, or the reader of standard output going away; one call of
// poll(2) over them, whichever comes first. The signals come through a descriptor of their own
// (signalfd), so that they are seen by the same wait. On kestrandctl's main thread.
#pragma once

#include <sys/types.h>
#include <expected>
#include <string>

#include <systemd/sd-bus.h>

namespace kestrand::ctl {

/// The signals that end a watch (SIGINT, SIGTERM, SIGHUP) and, for a view, SIGWINCH, blocked
/// from the process's first use of them on, and read from the descriptor that this owns. They
/// stay blocked when it goes: one that comes as the watch ends must not kill it then.
class WatchSignals {
 public:
  /// Blocks them and opens their descriptor. Error: the line to report ("signalfd: REASON").
  static std::expected<WatchSignals, std::string> block(bool view);

  WatchSignals(WatchSignals&& other) noexcept;
  WatchSignals& operator=(WatchSignals&&) = delete;
  ~WatchSignals();

  int fd() const { return fd_; }

 private:
  explicit WatchSignals(int fd) : fd_(fd) {}
  int fd_;
};

/// The descriptors and the timeout of one wait: -1 for a descriptor not waited on.
struct WatchWaitSet {
  int bus_fd = -1;       // sd_bus_get_fd
  short bus_events = 0;  // sd_bus_get_events
  int timeout_ms = -1;   // the bus's next timeout (bus_poll_timeout); -1: none
  int signal_fd = -1;    // WatchSignals::fd
  int keys_fd = -1;      // typed keys (standard input, read as typed)
  int output_fd = -1;    // standard output when it is a pipe: only its reader's going is seen
};

/// The bus's part of the set: its descriptor, the events it asks for, its next timeout.
WatchWaitSet bus_wait_set(sd_bus* bus);

/// What ended one wait: any of these together, or none (the bus's timeout passed).
struct WatchWakeup {
  bool bus = false;            // the bus's descriptor is ready: sd_bus_process has work
  bool keys = false;           // keys can be read, or standard input ended (read gives 0)
  bool output_closed = false;  // the reader of standard output went away
  bool resized = false;        // SIGWINCH: draw the view again at the terminal's new size
  bool stop = false;           // SIGINT, SIGTERM or SIGHUP: the watch ends

  friend bool operator==(const WatchWakeup&, const WatchWakeup&) = default;
};

/// Waits until one of `set` is ready or the timeout passes, and reads the signal that came, if
/// one did (a signal descriptor that is ready but gives no signal counts as a stop). A signal that
/// interrupts the wait itself wakes it with nothing. Error: the line to report ("poll: REASON").
std::expected<WatchWakeup, std::string> wait_for_watch(const WatchWaitSet& set);

}  // namespace kestrand::ctl
