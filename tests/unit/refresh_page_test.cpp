// refresh_page's rule for the feed's date, with the clock given: a date far ahead of the clock is
// no date at all, so it can never become the mark that later feeds must pass.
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

}  // namespace
}  // namespace kestrand
