// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/http_date.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

using namespace std::string_view_literals;

namespace kestrand {
namespace {

// Drives parse_rfc2822_date through one table of accepted and refused values, then checks how
// parsed dates compare with one another. A row pairs an input with the instant and zone offset it
// must give, or with an empty optional when the parser must refuse it. The table test checks both
// fields of each accepted row, while the second test shows that the instant alone decides which of
// two dates is the later, whatever zone each is written in.
struct DateCase {
  std::string_view input;
  std::optional<HttpDate> expected;  // nullopt: the value must be refused
};

// Most accepted rows are spellings of this one moment, so a row that gives another number shows at
// once which part of the date was misread.
constexpr std::int64_t kMar7At17 = 1646672400;  // 2022-03-07T17:00:00Z
// An empty optional, so a refused row is told from an accepted one by has_value alone. It cannot
// be mixed up with the epoch, which is a value holding 0.
constexpr std::optional<HttpDate> kRefused;

// Builds the expected value from the UTC instant and the offset in seconds east of UTC, so zones
// west of it are negative. The offset is already taken out of the instant and must not be
// subtracted again by a reader of the row.
constexpr std::optional<HttpDate> at(std::int64_t unix_seconds, std::int32_t offset_seconds = 0) {
  return HttpDate{unix_seconds, offset_seconds};
}

// The instant is the written time minus its offset. For "Tue, 08 Mar 2022 02:30:00 +0930" the
// offset is 9 * 3600 + 30 * 60 = 34200, and 02:30 less 9:30 is 17:00 on the day before, so the row
// expects kMar7At17. A leap second runs on into the next minute: 31 Dec 2016 23:59:60 gives
// 1483228800, midnight of 1 January 2017. The year may go up to 2147483647, the largest 32-bit
// signed value, and one more is refused. A new row needs the offset as written, even where the
// instant is the same.
const DateCase kCases[] = {
    // The form HTTP servers send, and numeric offsets.
    {"Mon, 07 Mar 2022 17:00:00 GMT", at(kMar7At17)},
    {"Mon, 07 Mar 2022 18:00:00 +0100", at(kMar7At17, 3600)},
    {"Mon, 07 Mar 2022 12:00:00 -0500", at(kMar7At17, -18000)},
    {"Tue, 08 Mar 2022 02:30:00 +0930", at(kMar7At17, 34200)},
    {"Mon, 07 Mar 2022 17:00:00 +0000", at(kMar7At17)},
    {"Mon, 07 Mar 2022 17:00:00 -0000", at(kMar7At17)},
    {"Fri, 21 Nov 1997 09:55:06 -0600", at(880127706, -21600)},
    {"Tue, 1 Jul 2003 10:52:37 +0200", at(1057049557, 7200)},
    // Optional parts and letter case; a day name that is not the date's own is refused.
    {"07 Mar 2022 17:00 GMT", at(kMar7At17)},
    {"7 Mar 2022 17:00:00 GMT", at(kMar7At17)},
    {"mon, 07 mAR 2022 17:00:00 gmt", at(kMar7At17)},
    {"Fri, 07 Mar 2022 17:00:00 GMT", kRefused},
    {"Sun, 06 Mar 2022 17:00:00 GMT", at(kMar7At17 - 86400)},
    {"Mon,07 Mar 2022 17:00:00 GMT", at(kMar7At17)},
    // Obsolete zone names.
    {"Mon, 07 Mar 2022 17:00:00 UT", at(kMar7At17)},
    {"Mon, 07 Mar 2022 12:00:00 EST", at(kMar7At17, -18000)},
    {"Mon, 07 Mar 2022 13:00:00 EDT", at(kMar7At17, -14400)},
    {"Mon, 07 Mar 2022 11:00:00 CST", at(kMar7At17, -21600)},
    {"Mon, 07 Mar 2022 12:00:00 CDT", at(kMar7At17, -18000)},
    {"Mon, 07 Mar 2022 10:00:00 MST", at(kMar7At17, -25200)},
    {"Mon, 07 Mar 2022 11:00:00 MDT", at(kMar7At17, -21600)},
    {"Mon, 07 Mar 2022 09:00:00 PST", at(kMar7At17, -28800)},
    {"Mon, 07 Mar 2022 10:00:00 pdt", at(kMar7At17, -25200)},
    {"Mon, 07 Mar 2022 17:00:00 Z", at(kMar7At17)},
    {"Mon, 07 Mar 2022 17:00:00 A", at(kMar7At17)},
    {"Mon, 07 Mar 2022 17:00:00 n", at(kMar7At17)},
    // Comments (nested, with quoted pairs) and folding white space wherever the grammar allows.
    {"Mon (Monday) , 07 (day) Mar (month) 2022 (year) 17 (h) : 00 (m) : 00 (s) GMT (zone)",
     at(kMar7At17)},
    {"07(d)Mar(m)2022 17:00:00 GMT", at(kMar7At17)},
    {"Mon, 07 Mar 2022 17:00:00 GMT (a (nested \\) \\( comment) here)", at(kMar7At17)},
    {" (lead) Mon, 07 Mar 2022 17:00:00 GMT  (trail)  ", at(kMar7At17)},
    {"Mon,\t07  Mar\t2022 \t 17:00:00\tGMT\t", at(kMar7At17)},
    {"Mon, 07 Mar 2022\r\n 17:00:00\r\n\tGMT", at(kMar7At17)},
    {"Mon, 07 Mar 2022 17:00:00 GMT (folded\r\n comment)", at(kMar7At17)},
    {"Thu,\r\n      13\r\n        Feb\r\n          1969\r\n      23:32\r\n"
     "               -0330 (Newfoundland Time)",
     at(-27723480, -12600)},
    // Years: two digits (00-49 -> 20xx, 50-99 -> 19xx), three digits (+1900), four or more as
    // written.
    {"07 Mar 22 17:00:00 GMT", at(kMar7At17)},
    {"01 Jan 49 00:00:00 GMT", at(2493072000)},
    {"01 Jan 50 00:00:00 GMT", at(-631152000)},
    {"01 Jan 122 00:00:00 GMT", at(1640995200)},
    {"01 Jan 0049 00:00:00 GMT", at(-60620832000)},
    {"01 Jan 0000 00:00:00 GMT", at(-62167219200)},
    {"07 Mar 0002022 17:00:00 GMT", at(kMar7At17)},
    {"31 Dec 2147483647 23:59:59 GMT", at(67767976233532799)},
    // Calendar edges: leap days, the epoch, the leap second.
    {"29 Feb 2020 00:00:00 GMT", at(1582934400)},
    {"29 Feb 2000 12:00:00 GMT", at(951825600)},
    {"Thu, 01 Jan 1970 00:00:00 GMT", at(0)},
    {"31 Dec 1969 23:59:59 GMT", at(-1)},
    {"31 Dec 2016 23:59:60 GMT", at(1483228800)},

    // Structure.
    {"", kRefused},
    {"  (only a comment) ", kRefused},
    {"Mon 07 Mar 2022 17:00:00 GMT", kRefused},
    {"Mon,, 07 Mar 2022 17:00:00 GMT", kRefused},
    {"Monday, 07 Mar 2022 17:00:00 GMT", kRefused},
    {"Mo, 07 Mar 2022 17:00:00 GMT", kRefused},
    {"Mon, Mar 2022 17:00:00 GMT", kRefused},
    {"Mon, 007 Mar 2022 17:00:00 GMT", kRefused},
    {"Mon, 07 March 2022 17:00:00 GMT", kRefused},
    {"Mon, 07Mar 2022 17:00:00 GMT", kRefused},
    {"Mon, 07 Mar2022 17:00:00 GMT", kRefused},
    {"Mon, 07 Mar 2 17:00:00 GMT", kRefused},
    {"Mon, 07 Mar 2022(no space)17:00:00 GMT", kRefused},
    {"Mon, 07 Mar 2022 7:00:00 GMT", kRefused},
    {"Mon, 07 Mar 2022 17:0 GMT", kRefused},
    {"Mon, 07 Mar 2022 17:00:0 GMT", kRefused},
    {"Mon, 07 Mar 2022 17:00:000 GMT", kRefused},
    {"Mon, 07 Mar 2022 17 GMT", kRefused},
    {"Mon, 07 Mar 2022 17:00:00:00 GMT", kRefused},
    {"Mon, 07 Mar 2022 17:00:00", kRefused},
    {"Mon, 07 Mar 2022 17:00:00GMT", kRefused},
    {"Mon, 07 Mar 2022 17:00:00+0100", kRefused},
    {"2022-03-07T17:00:00Z", kRefused},
    // Zones.
    {"Mon, 07 Mar 2022 17:00:00 +01:00", kRefused},
    {"Mon, 07 Mar 2022 17:00:00 +100", kRefused},
    {"Mon, 07 Mar 2022 17:00:00 +01000", kRefused},
    {"Mon, 07 Mar 2022 17:00:00 +0160", kRefused},
    {"Mon, 07 Mar 2022 17:00:00 0100", kRefused},
    {"Mon, 07 Mar 2022 17:00:00 UTC", kRefused},
    {"Mon, 07 Mar 2022 17:00:00 CET", kRefused},
    {"Mon, 07 Mar 2022 17:00:00 J", kRefused},
    {"Mon, 07 Mar 2022 17:00:00 GMT+1", kRefused},
    // Ranges.
    {"29 Feb 2022 00:00:00 GMT", kRefused},
    {"29 Feb 1900 00:00:00 GMT", kRefused},
    {"31 Apr 2022 00:00:00 GMT", kRefused},
    {"00 Mar 2022 00:00:00 GMT", kRefused},
    {"32 Jan 2022 00:00:00 GMT", kRefused},
    {"07 Mar 2022 24:00:00 GMT", kRefused},
    {"07 Mar 2022 23:60:00 GMT", kRefused},
    {"07 Mar 2022 23:59:61 GMT", kRefused},
    {"01 Jan 2147483648 00:00:00 GMT", kRefused},
    // Anything after the zone but comments and white space.
    {"Mon, 07 Mar 2022 17:00:00 GMT x", kRefused},
    {"Mon, 07 Mar 2022 17:00:00 GMT,", kRefused},
    {"Mon, 07 Mar 2022 17:00:00 GMT (open", kRefused},
    {"Mon, 07 Mar 2022 17:00:00 GMT )", kRefused},
    {"Mon, 07 Mar 2022 17:00:00 GMT (ends in a quote\\", kRefused},
    // Bytes that are neither printable ASCII nor a tab (CRLF only as a fold).
    {"Mon, 07 Mar 2022 17:00:00 GMT\0"sv, kRefused},
    {"Mon, 07 Mar 2022 17:00:00 GMT (\x7f)", kRefused},
    {"Mon, 07 Mar 2022 17:00:00 GMT (\xc3\xa9t\xc3\xa9)", kRefused},
    {"Mon, 07 Mar 2022\n 17:00:00 GMT", kRefused},
    {"Mon, 07 Mar 2022\r 17:00:00 GMT", kRefused},
    {"Mon, 07 Mar 2022 17:00:00\r\nGMT", kRefused},
    {"Mon, 07 Mar 2022 17:00:00 GMT\r\n", kRefused},
    {"Mon, 07 Mar 2022 17:00:00 GMT (\\\r\n )", kRefused},
};

// Rows are independent of each other, so they can be added or moved freely within the table.
TEST(HttpDate, ParsesTableOfValidAndInvalidValues) {
  for (const DateCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "input: \"" << c.input << '"');
    const std::optional<HttpDate> got = parse_rfc2822_date(c.input);
    // A row accepted or refused against the table ends the whole test, and the rows after it are
    // not run. The check also guards the reads below, where both optionals must hold a value.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    // Both are empty here: the value was refused as expected and there is nothing more to compare.
    if (!got) continue;
    // A wrong number, unlike a wrong refusal, is reported and the loop goes on to the next row.
    EXPECT_EQ(got->unix_seconds, c.expected->unix_seconds);
    EXPECT_EQ(got->offset_seconds, c.expected->offset_seconds);
  }
}

// The fetch orders dates by their instant alone: an offset or a later calendar day written in
// another zone must not make a date look newer.
TEST(HttpDate, InstantsCompareAcrossOffsets) {
  const auto gmt = parse_rfc2822_date("Mon, 07 Mar 2022 17:00:00 GMT");
  const auto paris = parse_rfc2822_date("Mon, 07 Mar 2022 18:00:00 +0100");
  // 17:59:59 at +0100 is 16:59:59 UTC, one second before gmt, although its clock reads almost an
  // hour later.
  const auto second_before = parse_rfc2822_date("Mon, 07 Mar 2022 17:59:59 +0100");
  // 00:30 on the 8th at +0800 is 16:30 UTC on the 7th, so the later calendar day is the earlier
  // instant.
  const auto next_day_east = parse_rfc2822_date("Tue, 08 Mar 2022 00:30:00 +0800");
  // The reverse case: 11:00:01 at -0600 is 17:00:01 UTC, one second after gmt, with a clock time
  // six hours behind.
  const auto same_day_west = parse_rfc2822_date("Mon, 07 Mar 2022 11:00:01 -0600");
  // All five must have parsed before the comparisons below read through them.
  ASSERT_TRUE(gmt && paris && second_before && next_day_east && same_day_west);

  EXPECT_EQ(paris->unix_seconds, gmt->unix_seconds);
  // The offset keeps the zone as written, 3600 against 0, so comparing whole values would tell
  // apart two dates that name the same instant.
  EXPECT_NE(paris->offset_seconds, gmt->offset_seconds);
  EXPECT_LT(second_before->unix_seconds, gmt->unix_seconds);
  EXPECT_LT(next_day_east->unix_seconds, gmt->unix_seconds);
  EXPECT_GT(same_day_west->unix_seconds, gmt->unix_seconds);
}

}  // namespace
}  // namespace kestrand
