// SPDX-License-Identifier: GPL-3.0-or-later
// The watch loop's cycle and timing, in-process, with short waits injected where the loop is built.
#include "main/watch_loop.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

namespace kestrand {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Three records with the candidate in the seventh column: A twice and B once, hence the two table
// entries that the tests below expect.
const std::string kTwoForA =
    R"([["M.","N","P","Maire","C","D","A","1"],["M.","N","P","Maire","C","D","A","1"],)"
    R"(["M.","N","P","Maire","C","D","B","1"]])";

// A captured stream: everything the loop wrote, as text.
struct Capture {
  // The order of the members matters: open_memstream gets the addresses of data and size, so both
  // must be initialised before the stream is opened, or their initialisers would overwrite what it
  // stored.
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&data, &size);
  ~Capture() {
    // Closing comes first because it can still move the buffer and update data. The buffer then
    // belongs to the caller, who must free it.
    std::fclose(stream);
    std::free(data);
  }
  std::string text() {
    // data and size are only brought up to date by a flush or a close; without this the text could
    // be stale or missing.
    std::fflush(stream);
    return std::string(data, size);
  }
};

// Scripted fetch outcomes; the run ends when the script is exhausted.
struct Script {
  // Holds both the input of a run and what was observed in it, so a test can look at fetch times
  // and publications after the loop has ended.
  explicit Script(std::initializer_list<FetchOutcome> script) : outcomes(script) {}
  std::deque<FetchOutcome> outcomes;
  std::vector<Clock::time_point> fetch_times;
  int publications = 0;
  std::vector<std::size_t> table_sizes_at_publication;
};

// Thrown by the scripted fetch to leave a loop that would otherwise go on for ever.
struct EndOfScript {};

struct LoopRun {
  std::string stop;
  std::string out;
  std::string err;
};

// Runs the real loop on its own io_context until it stops, either with a message or by the end of
// the script. The waits are real time, so a run lasts as long as its timing asks.
LoopRun run_loop(Script& script, WatchState& state, WatchTiming timing,
                 std::expected<void, std::string> publish_result = {}, std::FILE* out = nullptr) {
  asio::io_context context;
  Capture captured_out, captured_err;
  auto fetch = [&](WatchState& watched) -> asio::awaitable<FetchOutcome> {
    // Noted before the script is checked, so the fetch that ends the run counts too: n outcomes
    // give n + 1 times, and the wait after the last outcome can be measured.
    script.fetch_times.push_back(Clock::now());
    if (script.outcomes.empty()) throw EndOfScript{};
    FetchOutcome outcome = std::move(script.outcomes.front());
    script.outcomes.pop_front();
    // The records are put into the state before the outcome is returned, and only for Updated.
    // Other outcomes leave whatever the state held.
    if (std::holds_alternative<Updated>(outcome)) watched.current_records = *parse_feed(kTwoForA);
    co_return outcome;
  };
  auto publish = [&]() -> asio::awaitable<std::expected<void, std::string>> {
    ++script.publications;
    // Samples the table at the moment of publication, which shows whether the new counts were
    // already in place.
    script.table_sizes_at_publication.push_back(state.counts.copy().size());
    co_return publish_result;
  };
  LoopRun result;
  // fetch and publish are named locals that outlive context.run(), as their coroutines use the
  // captured references after each suspension. The handler drops the exception, so a run that
  // ended with its script has an empty stop.
  asio::co_spawn(context,
                 watch_loop(state, timing, fetch, publish, out ? out : captured_out.stream,
                            captured_err.stream),
                 [&](std::exception_ptr, std::string stop) { result.stop = std::move(stop); });
  context.run();
  result.out = captured_out.text();
  result.err = captured_err.text();
  return result;
}

// The time from one fetch to the next, counted from 0. at() throws if the loop made too few
// fetches, instead of reading past the end.
Clock::duration gap(const Script& script, std::size_t after) {
  return script.fetch_times.at(after + 1) - script.fetch_times.at(after);
}

// Short enough for a fast test, far enough apart that a wrong wait cannot pass for the right one.
constexpr WatchTiming kShortTiming{.retry_delay = 30ms, .refresh_interval = 600ms};

// The line says 0 seconds because 30 ms is less than one whole second. Two failures give three
// fetches, and both gaps must lie between the retry delay and the refresh interval.
TEST(WatchLoop, FailedWritesTheRetryLineAndWaitsTheRetryDelay) {
  Script script{Failed{"refused"}, Failed{"refused"}};
  WatchState state;
  const LoopRun run = run_loop(script, state, kShortTiming);
  EXPECT_EQ(run.err,
            "Failed to reach the page, retrying in 0 seconds\n"
            "Failed to reach the page, retrying in 0 seconds\n");
  EXPECT_EQ(run.out, "");
  ASSERT_EQ(script.fetch_times.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_GE(gap(script, i), kShortTiming.retry_delay);
    EXPECT_LT(gap(script, i), kShortTiming.refresh_interval);
  }
  EXPECT_EQ(script.publications, 0);
  EXPECT_FALSE(state.current_records.has_value());
}

TEST(WatchLoop, RetryLineNamesTheShippedDelay) {
  EXPECT_EQ(retry_line(WatchTiming{}.retry_delay),
            "Failed to reach the page, retrying in 60 seconds");
  EXPECT_EQ(WatchTiming{}.refresh_interval, 300s);
}

// One outcome gives two fetches and so one gap, which must last the full refresh interval.
TEST(WatchLoop, UnchangedWritesNothingAndWaitsTheRefreshInterval) {
  Script script{Unchanged{}};
  WatchState state;
  const LoopRun run = run_loop(script, state, kShortTiming);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(script.publications, 0);
  ASSERT_EQ(script.fetch_times.size(), 2u);
  EXPECT_GE(gap(script, 0), kShortTiming.refresh_interval);
}

TEST(WatchLoop, EveryUpdatedReplacesTheTableThenPublishes) {
  Script script{Updated{}, Updated{}};
  WatchState state;
  const LoopRun run = run_loop(script, state, kShortTiming);
  EXPECT_EQ(run.out, "Updated !\nUpdated !\n");
  EXPECT_EQ(run.err, "");
  // The same counts twice: still two publications, each made after the new table was in place.
  EXPECT_EQ(script.publications, 2);
  // The first entry would be 0 if the loop published before it replaced the table.
  EXPECT_EQ(script.table_sizes_at_publication, (std::vector<std::size_t>{2, 2}));
  const CountsCopy copy = state.counts.copy();
  // A sorted map makes the comparison independent of the order in the copy. Its keys are views, so
  // the copy is kept in a local beside it.
  const std::map<std::string_view, std::uint32_t> table(copy.begin(), copy.end());
  EXPECT_EQ(table, (std::map<std::string_view, std::uint32_t>{{"A", 2u}, {"B", 1u}}));
  ASSERT_EQ(script.fetch_times.size(), 3u);
  EXPECT_GE(gap(script, 0), kShortTiming.refresh_interval);
  EXPECT_GE(gap(script, 1), kShortTiming.refresh_interval);
}

TEST(WatchLoop, FeedThatCannotBeReadOrServedIsReportedAndRetriedLikeAFailure) {
  const std::pair<FetchOutcome, std::string> cases[] = {
      {Rejected{ReadError{"missing field `Candidat`", 1, 212}},
       "Error parsing response json (this should not happen): "
       "Error(\"missing field `Candidat`\", line: 1, column: 212)\n"},
      {Refused{"a candidate name holds a NUL character"},
       "The feed cannot be served on the bus, keeping the previous table: a candidate name holds "
       "a NUL character\n"},
  };
  for (const auto& [outcome, line] : cases) {
    SCOPED_TRACE(line);
    // A good feed comes first, so that there is a table to keep when the second one is turned
    // down.
    Script script{Updated{}, outcome};
    WatchState state;
    const LoopRun run = run_loop(script, state, kShortTiming);
    EXPECT_EQ(run.out, "Updated !\n");
    EXPECT_EQ(run.err, line);
    EXPECT_EQ(script.publications, 1);
    EXPECT_EQ(state.counts.copy().size(), 2u);  // the last good table is still served
    ASSERT_EQ(script.fetch_times.size(), 3u);
    // Gap 1 is the wait after the bad feed; being shorter than the refresh interval, it shows that
    // the loop chose the retry delay.
    EXPECT_LT(gap(script, 1), kShortTiming.refresh_interval);
  }
}

// The error text of the publication becomes the loop's result. The second outcome is never
// fetched, which is why a single fetch time is recorded.
TEST(WatchLoop, FailedPublicationStopsTheLoop) {
  Script script{Updated{}, Updated{}};
  WatchState state;
  const LoopRun run =
      run_loop(script, state, kShortTiming, std::unexpected("Transport endpoint is not connected"));
  EXPECT_EQ(run.stop, "Transport endpoint is not connected");
  EXPECT_EQ(script.publications, 1);
  EXPECT_EQ(script.fetch_times.size(), 1u);
}

TEST(WatchLoop, BrokenStandardOutputStopsTheLoopBeforeTheTableChanges) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  // With the reading end closed, a write to the other end fails with EPIPE once the stream's
  // buffer is flushed.
  close(pipe_ends[0]);
  std::FILE* out = fdopen(pipe_ends[1], "w");
  // By default SIGPIPE would kill the whole test process before the write could return its error.
  // The previous handling is put back after the run.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  Script script{Updated{}};
  WatchState state;
  const LoopRun run = run_loop(script, state, kShortTiming, {}, out);
  std::signal(SIGPIPE, previous);
  std::fclose(out);
  EXPECT_EQ(run.stop, "Broken pipe");
  EXPECT_EQ(script.publications, 0);
  // An empty table shows the order of steps: the loop writes its "Updated !" line, sees the
  // failure and stops before it touches the counts.
  EXPECT_TRUE(state.counts.copy().empty());
}

}  // namespace
}  // namespace kestrand
