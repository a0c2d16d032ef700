// SPDX-License-Identifier: GPL-3.0-or-later
// Soak of the watch loop: 10,000 updates in-process with no waits, alternating the real 2022 feeds,
// while reader threads copy the shared table as GetCounts does, thousands of times a second.
// Reports resident memory before the loop, after a warm-up and at the end; a leak shows as growth
// between the last two.
#include <benchmark/benchmark.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/feed_fixture.h"
#include "counts/shared_counts.h"
#include "feed/parse_feed.h"
#include "main/watch_loop.h"

namespace {

constexpr int kUpdates = 10'000;
constexpr int kWarmUpdates = 100;
constexpr int kReaders = 2;
constexpr auto kReaderPause = std::chrono::microseconds(100);

// Resident set size and its peak, in KiB, from /proc/self/status.
struct Memory {
  long rss_kib = 0;
  long peak_kib = 0;
};

Memory memory_now() {
  Memory memory;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) memory.rss_kib = std::stol(line.substr(6));
    if (line.starts_with("VmHWM:")) memory.peak_kib = std::stol(line.substr(6));
  }
  return memory;
}

// The real feeds of 2022, in publication order.
std::vector<std::string> load_feeds() {
  std::vector<std::string> feeds;
  for (const char* date : kestrand::test::kPublicationDates)
    feeds.push_back(kestrand::test::real_feed(date));
  return feeds;
}

void BM_WatchLoopSoak(benchmark::State& state) {
  const std::vector<std::string> feeds = load_feeds();
  // A copy of the table is whole exactly when its counts add up to the size of some feed.
  std::set<std::uint64_t> totals{0};
  for (const auto& feed : feeds) totals.insert(kestrand::parse_feed(feed)->size());

  std::FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    kestrand::WatchState watch;
    std::atomic<bool> stop = false;
    std::atomic<std::uint64_t> copies = 0, torn = 0;
    std::vector<std::jthread> readers;
    for (int i = 0; i < kReaders; ++i) {
      readers.emplace_back([&, counts = watch.counts] {
        while (!stop.load(std::memory_order_relaxed)) {
          const kestrand::CountsCopy copy = counts.copy();
          std::uint64_t sum = 0;
          for (const auto& [candidate, count] : copy) sum += count;
          if (!totals.contains(sum)) torn.fetch_add(1, std::memory_order_relaxed);
          copies.fetch_add(1, std::memory_order_relaxed);
          // Far more GetCounts than any desktop makes, yet not a spin that starves the writer
          // of the lock and of the two cores.
          std::this_thread::sleep_for(kReaderPause);
        }
      });
    }

    const Memory before = memory_now();
    Memory warm;
    int fetches = 0, updates = 0;
    auto fetch = [&](kestrand::WatchState& s) -> asio::awaitable<kestrand::FetchOutcome> {
      auto records = kestrand::parse_feed(feeds[fetches++ % feeds.size()]);
      if (!records) co_return kestrand::Failed{"unreadable feed"};
      s.current_records = std::move(*records);
      co_return kestrand::Updated{};
    };
    auto publish = [&]() -> asio::awaitable<std::expected<void, std::string>> {
      if (++updates == kWarmUpdates) warm = memory_now();
      if (updates == kUpdates) co_return std::unexpected(std::string("soak complete"));
      co_return std::expected<void, std::string>{};
    };

    asio::io_context io;
    std::string ending;
    const auto start = std::chrono::steady_clock::now();
    asio::co_spawn(
        io, kestrand::watch_loop(watch, kestrand::WatchTiming{{}, {}}, fetch, publish, sink, sink),
        [&](std::exception_ptr error, std::string description) {
          if (error) std::rethrow_exception(error);
          ending = std::move(description);
        });
    io.run();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Memory end = memory_now();
    stop = true;
    readers.clear();

    if (ending != "soak complete" || updates != kUpdates) {
      state.SkipWithError(("the loop stopped early: " + ending).c_str());
      break;
    }
    state.counters["updates"] = updates;
    state.counters["updates_per_s"] = updates / seconds;
    state.counters["reader_copies"] = static_cast<double>(copies);
    state.counters["torn_copies"] = static_cast<double>(torn);
    state.counters["rss_before_kib"] = before.rss_kib;
    state.counters["rss_warm_kib"] = warm.rss_kib;
    state.counters["rss_end_kib"] = end.rss_kib;
    state.counters["rss_growth_kib"] = end.rss_kib - warm.rss_kib;
    state.counters["rss_peak_kib"] = end.peak_kib;
  }
  std::fclose(sink);
}

BENCHMARK(BM_WatchLoopSoak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
