// SPDX-License-Identifier: GPL-3.0-or-later
// What D-Bus can carry of a table: the strings sd-bus sends, and an array within the bus's limit.
#include "bus/sendable_counts.h"

#include <gtest/gtest.h>

#include "support/bus_client.h"
#include "support/private_bus.h"

namespace kestrand {
namespace {

using namespace std::string_literals;

TEST(SendableCounts, RefusesTheNamesThatSdBusRefuses) {
  struct Case {
    std::string name;
    const char* error;  // nullptr: sendable
  };
  const Case cases[] = {
      {"ARTHAUD Nathalie", nullptr},
      {"", nullptr},
      {"B\xc3\x89KAERT \xef\xbf\xbd \xe2\x82\xac \xf0\x9f\x98\x80", nullptr},
      {"\xef\xbf\xbd\xef\xb7\x8f\xef\xb7\xb0\xf0\x9f\xbf\xbd", nullptr},  // U+FFFD U+FDCF U+FDF0
      {"A\0B"s, "a candidate name holds a NUL character"},
      {"A\xef\xbf\xbe", "a candidate name holds the noncharacter U+FFFE"},
      {"A\xef\xbf\xbf", "a candidate name holds the noncharacter U+FFFF"},
      {"\xef\xb7\x90", "a candidate name holds the noncharacter U+FDD0"},
      {"\xef\xb7\xaf", "a candidate name holds the noncharacter U+FDEF"},
      {"\xf0\x9f\xbf\xbe", "a candidate name holds the noncharacter U+1FFFE"},
      {"\xf4\x8f\xbf\xbf", "a candidate name holds the noncharacter U+10FFFF"},
      {"A\xff", "a candidate name is not valid UTF-8"},
      {"\xed\xa0\x80", "a candidate name is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = check_bus_string(c.name);
    if (c.error == nullptr) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

// Every name the check lets through, sd-bus sends: a table of them all is answered whole.
TEST(SendableCounts, WhatTheCheckLetsThroughGetCountsAnswers) {
  test::PrivateBus bus;
  test::RunningService service(bus);
  const BusPtr client = bus.connect();
  const std::vector<std::string> names = {"\xef\xbf\xbd",     "\xef\xb7\x8f",     "\xef\xb7\xb0",
                                          "\xf0\x9f\xbf\xbd", "\xf4\x8f\xbf\xbd", "plain"};
  service.counts.replace(test::records_of(names));
  std::vector<std::string_view> candidates(names.begin(), names.end());
  ASSERT_TRUE(check_sendable(candidates));
  EXPECT_EQ(test::get_counts(client.get()).size(), names.size());
}

TEST(SendableCounts, ArraySizeFollowsTheWireAlignment) {
  CountsArraySize size;
  size.add("");  // 4 + 1, padded to 8, + 4
  EXPECT_EQ(size.bytes(), 12u);
  size.add("abc");  // from 16: 4 + 3 + 1 + 4
  EXPECT_EQ(size.bytes(), 28u);
  size.add(std::string(5, 'x'));  // from 32: 4 + 5 + 1, padded to 44, + 4
  EXPECT_EQ(size.bytes(), 48u);
}

TEST(SendableCounts, RefusesATableBeyondTheBusArrayLimit) {
  // Names of 1 MiB: 64 of them pass the limit by their string headers alone. Each name comes
  // twice, as from two records: it counts once.
  std::vector<std::string> names;
  for (int i = 0; i < 63; ++i)
    names.push_back(std::string((1 << 20) - 16, 'a' + i % 26) + std::to_string(i));
  std::vector<std::string_view> candidates(names.begin(), names.end());
  candidates.insert(candidates.end(), names.begin(), names.end());
  EXPECT_TRUE(check_sendable(candidates));
  const std::string last(1 << 20, 'z');
  candidates.push_back(last);
  const auto checked = check_sendable(candidates);
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().find("more than the 67108864 that a D-Bus array may hold"),
            std::string::npos)
      << checked.error();
}

}  // namespace
}  // namespace kestrand
