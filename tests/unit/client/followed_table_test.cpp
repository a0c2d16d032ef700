// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/followed_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrand::client {
namespace {

// Checks what a front end shows while the service it follows appears, updates, leaves and returns.
// Each case is a script of events, which feed() turns into calls on a fresh FollowedTable, with
// the position in the script as the time. Afterwards the presence, the current and previous tables
// and the three times are compared together, since one event can change several of them. These
// three tables are the possible results of a read.
const CountsMap kEmpty;
const CountsMap kFirst{{"PÉCRESSE Valérie", 2000}};
const CountsMap kSecond{{"PÉCRESSE Valérie", 2636}};

// One thing a front end saw, at the time of its position in the script (1, 2, 3...).
enum class Seen { left, came, updated, read_empty, read_first, read_second };

// counts_updated() is the one event without a time: it shows up only in how a later read is
// judged.
void feed(FollowedTable& table, Seen seen, std::time_t now) {
  switch (seen) {
    case Seen::left:
      table.owner_left(now);
      break;
    case Seen::came:
      table.owner_came(now);
      break;
    case Seen::updated:
      table.counts_updated();
      break;
    case Seen::read_empty:
      table.table_read(kEmpty, now);
      break;
    case Seen::read_first:
      table.table_read(kFirst, now);
      break;
    case Seen::read_second:
      table.table_read(kSecond, now);
      break;
  }
}

TEST(FollowedTable, FollowsTheServiceAsItComesAndGoes) {
  // An empty optional means that nothing is known, which differs from a table without entries:
  // "empty after an update" expects kEmpty as its current table, "empty before any update" expects
  // none.
  const struct {
    const char* name;
    std::vector<Seen> script;
    Presence presence;
    std::optional<CountsMap> current;
    std::optional<CountsMap> previous;
    // These are positions in the script. In "left again while back" the second departure is the
    // fourth event, so away_since is 4 and back_since is cleared.
    std::optional<std::time_t> read_at, away_since, back_since;
  } cases[] = {
      {"nothing seen yet", {}, Presence::waiting, {}, {}, {}, {}, {}},
      {"a table read", {Seen::read_first}, Presence::live, kFirst, {}, 1, {}, {}},
      // A service that has not finished its first download serves an empty table: not a table.
      {"empty before any update", {Seen::read_empty}, Presence::waiting, {}, {}, {}, {}, {}},
      {"empty after an update",
       {Seen::updated, Seen::read_empty},
       Presence::live,
       kEmpty,
       {},
       2,
       {},
       {}},
      {"updated",
       {Seen::read_first, Seen::updated, Seen::read_second},
       Presence::live,
       kSecond,
       kFirst,
       3,
       {},
       {}},
      {"left", {Seen::read_first, Seen::left}, Presence::away, kFirst, {}, 1, 2, {}},
      {"left twice keeps the first time",
       {Seen::read_first, Seen::left, Seen::left},
       Presence::away,
       kFirst,
       {},
       1,
       2,
       {}},
      {"back without a table",
       {Seen::read_first, Seen::left, Seen::came, Seen::read_empty},
       Presence::back,
       kFirst,
       {},
       1,
       2,
       3},
      {"back with a table",
       {Seen::read_first, Seen::left, Seen::came, Seen::read_second},
       Presence::live,
       kSecond,
       kFirst,
       4,
       {},
       {}},
      {"back, then its first update",
       {Seen::read_first, Seen::left, Seen::came, Seen::read_empty, Seen::updated,
        Seen::read_second},
       Presence::live,
       kSecond,
       kFirst,
       6,
       {},
       {}},
      // The update came from the owner that left: the new one has sent none.
      {"an update of the old owner does not count for the new",
       {Seen::read_first, Seen::updated, Seen::left, Seen::came, Seen::read_empty},
       Presence::back,
       kFirst,
       {},
       1,
       3,
       4},
      {"left again while back",
       {Seen::read_first, Seen::left, Seen::came, Seen::left},
       Presence::away,
       kFirst,
       {},
       1,
       4,
       {}},
      {"the name taken over from a live owner",
       {Seen::read_first, Seen::came},
       Presence::back,
       kFirst,
       {},
       1,
       2,
       2},
      {"came before any table",
       {Seen::came, Seen::read_empty},
       Presence::waiting,
       {},
       {},
       {},
       {},
       {}},
      {"left before any table", {Seen::left}, Presence::away, {}, {}, {}, 1, {}},
      {"left and back before any table",
       {Seen::left, Seen::came},
       Presence::waiting,
       {},
       {},
       {},
       {},
       {}},
  };
  for (const auto& c : cases) {
    FollowedTable table;
    std::time_t now = 0;
    // The clock advances before the call, so the first event happens at 1 and 0 never appears as a
    // time.
    for (Seen seen : c.script) feed(table, seen, ++now);
    EXPECT_EQ(table.presence(), c.presence) << c.name;
    EXPECT_EQ(table.current(), c.current) << c.name;
    EXPECT_EQ(table.previous(), c.previous) << c.name;
    EXPECT_EQ(table.read_at(), c.read_at) << c.name;
    EXPECT_EQ(table.away_since(), c.away_since) << c.name;
    EXPECT_EQ(table.back_since(), c.back_since) << c.name;
  }
}

// The return value tells whether to redraw, which is more than whether the entries differ.
TEST(FollowedTable, SaysWhetherTheTableShownChanged) {
  FollowedTable table;
  // No update was announced, so the empty table is ignored and nothing changes on screen.
  EXPECT_FALSE(table.table_read(kEmpty, 1));
  EXPECT_TRUE(table.table_read(kFirst, 2));
  table.owner_left(3);
  table.owner_came(4);
  // The new owner has not announced an update either, so kFirst stays on show as the table from
  // before the absence.
  EXPECT_FALSE(table.table_read(kEmpty, 5));
  EXPECT_TRUE(table.table_read(kFirst, 6));  // the same entries, read anew: now live again
}

}  // namespace
}  // namespace kestrand::client
