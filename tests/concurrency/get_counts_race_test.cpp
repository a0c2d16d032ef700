// SPDX-License-Identifier: GPL-3.0-or-later
// Many GetCounts callers while the table is replaced again and again: every reply is one whole
// table that was served, never a mixture. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "support/bus_client.h"
#include "support/private_bus.h"

namespace kestrand {
namespace {

using Table = std::map<std::string, std::uint32_t>;

// Two feeds whose tables share candidates but differ in every count and in total.
const std::vector<std::string> kFeedA = {"A", "B", "B", "C", "C", "C"};
const std::vector<std::string> kFeedB = {"A", "A", "A", "A", "B", "D", "D"};
// The tables are the feeds counted by hand, six records in A and seven in B. A reply made of both,
// such as A 4 with B 2 and C 3, equals neither table.
const Table kTableA = {{"A", 1}, {"B", 2}, {"C", 3}};
const Table kTableB = {{"A", 4}, {"B", 1}, {"D", 2}};

TEST(GetCountsRace, EveryReplyIsOneWholeServedTable) {
  test::PrivateBus bus;
  test::RunningService service(bus);
  const RecordList records_a = test::records_of(kFeedA);
  const RecordList records_b = test::records_of(kFeedB);

  std::atomic<bool> stop = false;
  std::atomic<int> replies = 0;
  std::vector<std::thread> callers;
  // One slot for each caller, so the threads write without a lock. The vector must not be resized
  // while they run.
  std::vector<std::string> failures(8);
  for (std::size_t i = 0; i < failures.size(); ++i) {
    callers.emplace_back([&, i] {
      const BusPtr client = bus.connect();
      while (!stop) {
        const Table table = test::get_counts(client.get());
        // An empty table passes too, because the callers start before the first replace below.
        if (table != Table{} && table != kTableA && table != kTableB) {
          failures[i] = "a reply that no feed produced";
          return;
        }
        ++replies;
      }
    });
  }
  // Both bounds must be met: 400 replacements and 400 good replies in total. Callers that are slow
  // to connect therefore still overlap with replacements. Even rounds serve A and odd rounds serve
  // B.
  for (int round = 0; round < 400 || replies < 400; ++round) {
    service.counts.replace(round % 2 ? records_b : records_a);
  }
  stop = true;
  for (auto& caller : callers) caller.join();
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
}

TEST(GetCountsRace, CopiesDuringReplacementsAreWhole) {
  SharedCounts counts;
  const RecordList records_a = test::records_of(kFeedA);
  const RecordList records_b = test::records_of(kFeedB);
  std::atomic<bool> stop = false;
  // One flag serves all readers, since they only ever set it to true.
  std::atomic<bool> mixed = false;
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        const CountsCopy copy = counts.copy();
        // Building a map makes the comparison independent of the order of the copy's entries.
        const Table table(copy.begin(), copy.end());
        if (table != Table{} && table != kTableA && table != kTableB) mixed = true;
      }
    });
  }
  for (int round = 0; round < 500; ++round) counts.replace(round % 2 ? records_b : records_a);
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_FALSE(mixed);
}

}  // namespace
}  // namespace kestrand
