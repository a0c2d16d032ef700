// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kestrand::client {
namespace {

TEST(TimeText, AMomentNamesItsDayUnlessItIsTheDayOfTheReference) {
  // Local time nine hours ahead of UTC, without tzdata.
  setenv("TZ", "XST-9", 1);
  tzset();
  const std::time_t evening = 1646643849;               // 2022-03-07 09:04:09 UTC, 18:04:09 local
  const std::time_t next_morning = evening + 6 * 3600;  // 00:04:09 local, the next day
  EXPECT_EQ(local_date(evening), "2022-03-07");
  EXPECT_EQ(local_time(evening), "18:04:09");
  EXPECT_EQ(spoken_date_time(evening), "2022-03-07 18:04:09");
  EXPECT_EQ(spoken_moment(evening, evening + 3600), "at 18:04:09");
  // The day of the reference, in local time, not in UTC: the same UTC day, another local one.
  EXPECT_EQ(spoken_moment(evening, next_morning), "on 2022-03-07 at 18:04:09");
  EXPECT_EQ(spoken_moment(next_morning, evening), "on 2022-03-08 at 00:04:09");
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace kestrand::client
