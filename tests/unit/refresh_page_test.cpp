// SPDX-License-Identifier: GPL-3.0-or-later
// refresh_page's rule for the feed's date, with the clock given: the same date is the same feed
// whatever the clock says, and a mark far ahead of the clock holds no other date back.
#include "fetch/refresh_page.h"

#include <gtest/gtest.h>

namespace kestrand {
namespace {

TEST(RefreshPage, ADateMoreThanADayAheadOfTheClockIsNotBelieved) {
  constexpr std::int64_t kNow = 1646647200;  // Mon, 07 Mar 2022 10:00:00 GMT
  constexpr std::int64_t kDay = 24 * 60 * 60;
  struct Case {
    std::int64_t date;
    bool believed;
  };
  const Case cases[] = {
      {kNow, true},
      {kNow - 400 * kDay, true},
      {0, true},
      {kNow + kDay - 1, true},
      {kNow + kDay, true},
      {kNow + kDay + 1, false},
      {253402300799, false},  // Fri, 31 Dec 9999 23:59:59 GMT
      {*parse_rfc2822_date("1 Jan 2147483647 00:00 +0000").transform([](const HttpDate& date) {
         return date.unix_seconds;
       }),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(is_believable(HttpDate{c.date, 3600}, kNow), c.believed);
  }
}

TEST(RefreshPage, TheSameDateIsUnchangedAndOnlyABelievableMarkHoldsEarlierDatesBack) {
  constexpr std::int64_t kNow = 1646647200;  // Mon, 07 Mar 2022 10:00:00 GMT
  constexpr std::int64_t kDay = 24 * 60 * 60;
  constexpr std::int64_t kWeek = 7 * kDay;
  struct Case {
    const char* name;
    std::optional<std::int64_t> mark;
    std::int64_t date;
    std::int64_t now;
    bool unchanged;
  };
  const Case cases[] = {
      {"no mark yet", std::nullopt, kNow, kNow, false},
      {"the same date", kNow, kNow, kNow, true},
      {"an earlier date", kNow, kNow - 1, kNow, true},
      {"a later date", kNow, kNow + 1, kNow, false},
      {"the same date, the clock a week behind", kNow, kNow, kNow - kWeek, true},
      {"an earlier date, the clock a week behind", kNow, kNow - 1, kNow - kWeek, false},
      {"a later date, the clock a week behind", kNow, kNow + 1, kNow - kWeek, false},
      {"an earlier date, the mark just a day ahead", kNow + kDay, kNow, kNow, true},
      {"an earlier date, the mark a second more ahead", kNow + kDay + 1, kNow, kNow, false},
      {"the same date in 9999", 253402300799, 253402300799, kNow, true},
      {"a date after one in 9999", 253402300799, kNow, kNow, false},
      {"an earlier date, the clock three years ahead", kNow, kNow - 1, kNow + 3 * 365 * kDay, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<HttpDate> mark =
        c.mark ? std::optional(HttpDate{*c.mark, 0}) : std::nullopt;
    EXPECT_EQ(is_unchanged(HttpDate{c.date, 3600}, mark, c.now), c.unchanged);
  }
}

}  // namespace
}  // namespace kestrand
