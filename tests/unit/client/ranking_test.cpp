// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/ranking.h"

#include <gtest/gtest.h>

namespace kestrand::client {
namespace {

TEST(TableRows, RanksTheTableAndTakesChangesFromThePreviousOne) {
  // The C locale's collation is the bytes' order (tests/e2e: another locale's).
  CountsMap before;
  before["A"] = 490;
  before["B"] = 20;
  before["gone"] = 4;
  CountsMap now;
  now["A"] = 502;
  now["B"] = 20;
  now["new"] = 20;
  const auto entries = table_rows(now, &before);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].candidate, "A");
  EXPECT_EQ(entries[0].change, 12);
  EXPECT_EQ(entries[1].candidate, "B");
  EXPECT_EQ(entries[1].change, 0);
  EXPECT_EQ(entries[2].candidate, "new");
  EXPECT_EQ(entries[2].change, 20);
  EXPECT_FALSE(table_rows(now)[0].change.has_value());
}

}  // namespace
}  // namespace kestrand::client
