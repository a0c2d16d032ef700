// SPDX-License-Identifier: GPL-3.0-or-later
// SharedCounts: one table behind every handle, replaced whole.
#include "counts/shared_counts.h"

#include <gtest/gtest.h>

#include <map>

#include "support/feed_fixture.h"

namespace kestrand {
namespace {

std::map<std::string, std::uint32_t> ordered(const CountsCopy& counts) {
  std::map<std::string, std::uint32_t> table;
  for (const auto& [candidate, count] : counts) table.emplace(candidate, count);
  return table;
}

TEST(SharedCounts, StartsEmptyAndEveryHandleSeesTheReplacement) {
  SharedCounts writer;
  const SharedCounts reader = writer;
  EXPECT_TRUE(reader.copy().empty());
  writer.replace(test::records_of({"A", "B", "A", "A"}));
  EXPECT_EQ(ordered(reader.copy()), (std::map<std::string, std::uint32_t>{{"A", 3}, {"B", 1}}));
}

TEST(SharedCounts, ReplacesTheTableWhole) {
  SharedCounts counts;
  counts.replace(test::records_of({"A", "B"}));
  counts.replace(test::records_of({"B", "C"}));
  EXPECT_EQ(ordered(counts.copy()), (std::map<std::string, std::uint32_t>{{"B", 1}, {"C", 1}}));
  counts.replace(test::records_of({}));
  EXPECT_TRUE(counts.copy().empty());
}

}  // namespace
}  // namespace kestrand
