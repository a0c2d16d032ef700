// SPDX-License-Identifier: GPL-3.0-or-later
// The fatal stop: whatever escapes a thread's work ends the process with status 101 and exactly
// one line on stderr, never by a signal.
#include "main/fatal_stop.h"

#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/post.hpp>

namespace kestrand {
namespace {

// Runs `context` on `threads` threads, as the service's runtime does, and waits for them.
void run_on_threads(asio::io_context& context, int threads) {
  std::vector<std::thread> running;
  for (int i = 0; i < threads; ++i) running.emplace_back([&] { run_guarded(context); });
  for (auto& thread : running) thread.join();
}

TEST(FatalStopDeathTest, WritesTheMessageAndDescriptionThenExits101) {
  EXPECT_EXIT(stop_fatally("Failed building the Runtime", "epoll: Too many open files"),
              testing::ExitedWithCode(101),
              "^Failed building the Runtime: epoll: Too many open files\n$");
  EXPECT_EXIT(stop_fatally("", "Broken pipe"), testing::ExitedWithCode(101), "^Broken pipe\n$");
  // The one condition of the bus that no end-to-end test can bring about: the names are constants.
  EXPECT_EXIT(stop_fatally(BusFailure{BusCondition::invalid_name, "invalid bus name 'x'"}),
              testing::ExitedWithCode(101),
              "^Failed to reserve name, is another process running\\?: invalid bus name 'x'\n$");
}

TEST(FatalStopDeathTest, AnExceptionThatEscapesAWorkerIsTheFatalStop) {
  const struct {
    void (*raise)();
    const char* line;
  } cases[] = {
      {[] { throw std::bad_alloc(); }, "^std::bad_alloc\n$"},
      {[] { throw std::runtime_error("epoll: Too many open files"); },
       "^epoll: Too many open files\n$"},
      {[] { throw 42; }, "^an unknown exception\n$"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          asio::io_context context;
          asio::post(context, c.raise);
          run_on_threads(context, 1);
        },
        testing::ExitedWithCode(101), c.line);
  }
}

TEST(FatalStopDeathTest, ThreadsThatFailTogetherWriteOneLine) {
  EXPECT_EXIT(
      {
        asio::io_context context;
        for (int i = 0; i < 64; ++i)
          asio::post(context, [] { throw std::runtime_error("out of memory"); });
        run_on_threads(context, 8);
      },
      testing::ExitedWithCode(101), "^out of memory\n$");
}

TEST(FatalStopDeathTest, TerminateWithoutAnExceptionIsTheFatalStop) {
  EXPECT_EXIT(stop_on(nullptr), testing::ExitedWithCode(101),
              "^terminate called without an active exception\n$");
}

}  // namespace
}  // namespace kestrand
