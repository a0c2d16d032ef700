// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/watch_wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <csignal>
#include <cstdint>
#include <optional>
#include <ostream>

namespace kestrand::ctl {

void PrintTo(const WatchWakeup& w, std::ostream* out) {
  *out << "{bus " << w.bus << ", keys " << w.keys << ", output_closed " << w.output_closed
       << ", resized " << w.resized << ", stop " << w.stop << "}";
}

namespace {

// A pipe whose ends close with it.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    read = ends[0];
    write = ends[1];
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read >= 0) close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) close(write);
    write = -1;
  }
};

// One wait over a bus (an eventfd stands for its descriptor), the watch's signals, typed keys and
// a piped standard output, each made ready or not as the case says. Every case has something
// ready, or a timeout of 0: none waits long, and a wait that misses what is ready ends at the
// deadline, not never.
TEST(WatchWait, WakesForWhatIsReadyAndSaysWhat) {
  const auto signals = WatchSignals::block(true);
  ASSERT_TRUE(signals.has_value()) << signals.error();

  struct Case {
    const char* name;
    bool bus_ready = false;
    bool key_typed = false;
    bool keys_ended = false;
    bool reader_gone = false;
    std::optional<int> signal = std::nullopt;
    int timeout_ms = 60'000;
    WatchWakeup woken;
  };
  const Case cases[] = {
      {.name = "the bus", .bus_ready = true, .woken = {.bus = true}},
      {.name = "the bus's timeout", .timeout_ms = 0, .woken = {}},
      {.name = "a key", .key_typed = true, .woken = {.keys = true}},
      {.name = "the end of the keys", .keys_ended = true, .woken = {.keys = true}},
      {.name = "the reader gone", .reader_gone = true, .woken = {.output_closed = true}},
      {.name = "SIGINT", .signal = SIGINT, .woken = {.stop = true}},
      {.name = "SIGTERM", .signal = SIGTERM, .woken = {.stop = true}},
      {.name = "SIGHUP", .signal = SIGHUP, .woken = {.stop = true}},
      {.name = "SIGWINCH", .signal = SIGWINCH, .woken = {.resized = true}},
      {.name = "a key and the bus",
       .bus_ready = true,
       .key_typed = true,
       .woken = {.bus = true, .keys = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int bus = eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(bus, 0);
    Pipe keys, output;
    if (c.bus_ready) {
      const std::uint64_t one = 1;
      ASSERT_EQ(write(bus, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }
    if (c.key_typed) {
      ASSERT_EQ(write(keys.write, "q", 1), 1);
    }
    if (c.keys_ended) keys.close_write();
    if (c.reader_gone) output.close_read();
    // Blocked, it waits on the thread until the descriptor takes it.
    if (c.signal) {
      ASSERT_EQ(raise(*c.signal), 0);
    }

    const WatchWaitSet set{bus, POLLIN, c.timeout_ms, signals->fd(), keys.read, output.write};
    const auto woken = wait_for_watch(set);
    ASSERT_TRUE(woken.has_value()) << woken.error();
    EXPECT_EQ(*woken, c.woken);
    close(bus);
  }
}

}  // namespace
}  // namespace kestrand::ctl
