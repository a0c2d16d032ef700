// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/counts_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ctl/followed_service.h"
#include "ctl/reporting.h"
#include "support/private_bus.h"

namespace kestrand::ctl {
namespace {

using namespace std::chrono_literals;

// A wait far above what a signal takes on a loaded machine, for the cases that end by a table.
constexpr auto kLongWait = 60s;
// A wait that must run out, short so that the test is quick.
constexpr auto kShortWait = 300ms;

struct Outcome {
  std::optional<CountsMap> table;
  int status = 0;
  std::string line;
  std::vector<bool> waited;  // just_started, once per call of `waiting`
};

// counts' first table on `client`, with `during_wait` run when it starts waiting; the age of a
// kestrand that ran before is not looked at unless `clock` says how.
Outcome first_table_of(sd_bus* client, std::chrono::milliseconds wait,
                       const std::function<void()>& during_wait = {},
                       std::time_t (*clock)(std::time_t*) = nullptr) {
  auto followed = FollowedService::follow(client);
  EXPECT_TRUE(followed.has_value()) << followed.error();
  Outcome outcome;
  const auto table = first_table(
      **followed, wait,
      [&](bool just_started) {
        outcome.waited.push_back(just_started);
        if (during_wait) during_wait();
      },
      clock);
  if (table) {
    outcome.table = **table;
  } else {
    outcome.status = table.error().status;
    outcome.line = table.error().line;
  }
  return outcome;
}

TEST(FirstTable, ATableIsReadAtOnce) {
  test::PrivateBus bus;
  test::RunningService service{bus};
  ASSERT_TRUE(service.update({"A", "A", "B"}).has_value());
  const BusPtr client = bus.connect();
  const Outcome outcome = first_table_of(client.get(), kShortWait);
  EXPECT_EQ(outcome.table, (CountsMap{{"A", 2}, {"B", 1}}));
  EXPECT_TRUE(outcome.waited.empty());
}

TEST(FirstTable, BeforeTheFirstDownloadTheTableIsAwaited) {
  test::PrivateBus bus;
  test::RunningService service{bus};
  const BusPtr client = bus.connect();
  const Outcome outcome = first_table_of(client.get(), kLongWait,
                                         [&] { ASSERT_TRUE(service.update({"A"}).has_value()); });
  EXPECT_EQ(outcome.table, (CountsMap{{"A", 1}}));
  EXPECT_EQ(outcome.waited, std::vector<bool>{false});  // kestrand ran before counts did
}

TEST(FirstTable, AnEmptyTableThatAnUpdateAnnouncedIsATable) {
  test::PrivateBus bus;
  test::RunningService service{bus};
  const BusPtr client = bus.connect();
  const Outcome outcome =
      first_table_of(client.get(), kLongWait, [&] { ASSERT_TRUE(service.update({}).has_value()); });
  EXPECT_EQ(outcome.table, CountsMap{});
}

TEST(FirstTable, AStrangersCountsUpdatedIsNoUpdate) {
  test::PrivateBus bus;
  test::RunningService service{bus};
  const BusPtr client = bus.connect();
  const BusPtr stranger = bus.connect();
  const Outcome outcome = first_table_of(client.get(), kShortWait, [&] {
    ASSERT_GE(sd_bus_emit_signal(stranger.get(), "/org/brevink/Quorvell", "org.brevink.Quorvell",
                                 "CountsUpdated", ""),
              0);
    sd_bus_flush(stranger.get());
  });
  EXPECT_EQ(outcome.table, std::nullopt);
  EXPECT_EQ(outcome.status, kExitNoTable);
  EXPECT_TRUE(
      outcome.line.starts_with("kestrand has no table yet: its first download of the "
                               "feed has not come in 0 seconds; 'kestrandctl watch'"))
      << outcome.line;
}

// A clock an hour ahead: whatever started before looks an hour old.
std::time_t an_hour_later(std::time_t*) {
  return std::time(nullptr) + 3600;
}

TEST(FirstTable, AKestrandThatHadTimeForItsFirstDownloadIsNotWaitedFor) {
  test::PrivateBus bus;
  test::RunningService service{bus};
  const BusPtr client = bus.connect();
  const Outcome outcome = first_table_of(client.get(), kLongWait, {}, an_hour_later);
  EXPECT_TRUE(outcome.waited.empty());
  EXPECT_EQ(outcome.status, kExitNoTable);
  EXPECT_TRUE(outcome.line.starts_with("kestrand has no table yet: none since it started "))
      << outcome.line;
}

TEST(FirstTable, KestrandGoneBeforeItsFirstTableEndsTheWait) {
  test::PrivateBus bus;
  std::optional<test::RunningService> service;
  service.emplace(bus);
  const BusPtr client = bus.connect();
  const Outcome outcome = first_table_of(client.get(), kLongWait, [&] { service.reset(); });
  EXPECT_EQ(outcome.status, kExitFailed);
  EXPECT_EQ(outcome.line, "kestrand left the session bus before its first table");
}

TEST(FirstTable, NobodyOnTheBusIsKestrandNotRunning) {
  test::PrivateBus bus;
  const BusPtr client = bus.connect();
  const Outcome outcome = first_table_of(client.get(), kShortWait);
  EXPECT_EQ(outcome.status, kExitFailed);
  EXPECT_EQ(outcome.line, "kestrand is not running on the session bus");
  EXPECT_TRUE(outcome.waited.empty());
}

}  // namespace
}  // namespace kestrand::ctl
