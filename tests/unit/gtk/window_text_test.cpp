// SPDX-License-Identifier: GPL-3.0-or-later
#include "gtk/window_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace kestrand::gtk {
namespace {

// 2022-03-07 18:04:09 UTC.
constexpr std::time_t kRead = 1646676249;

// Sets the local time zone to UTC before each test, so that kRead shows as 18:04:09 on a machine
// in any zone.
class WindowText : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    // A change to TZ reaches the C library's time conversions for certain only after tzset.
    tzset();
  }
};

// Both functions capitalise the first letter except in the program's own name, which stays lower
// case. Only as_sentence adds a full stop, and not a second one after "done."; an empty text stays
// empty.
TEST_F(WindowText, ClientSentencesBecomeSentencesAndTitles) {
  EXPECT_EQ(as_sentence("cannot use the session bus"), "Cannot use the session bus.");
  EXPECT_EQ(as_sentence("kestrand did not answer"), "kestrand did not answer.");
  EXPECT_EQ(as_sentence("done."), "Done.");
  EXPECT_EQ(as_sentence(""), "");
  EXPECT_EQ(as_title("the call to kestrand failed"), "The call to kestrand failed");
  EXPECT_EQ(as_title("kestrand is not running"), "kestrand is not running");
}

TEST_F(WindowText, EachRowReadsAsOneSentence) {
  struct Case {
    std::size_t rank;
    std::string candidate;
    std::uint32_t count;
    // Both nullopt and 0 leave the clause about the previous table out of the sentence; a fall is
    // written with U+2212, not a hyphen.
    std::optional<std::int64_t> change;
    std::string sentence;
  };
  const Case cases[] = {
      {1, "PÉCRESSE Valérie", 2636, std::nullopt,
       "1. PÉCRESSE Valérie: 2636 sponsorships, 500 reached."},
      {11, "POUTOU Philippe", 596, 157,
       "11. POUTOU Philippe: 596 sponsorships, 500 reached, +157 since the previous table."},
      {12, "ARTHAUD Nathalie", 500, 0, "12. ARTHAUD Nathalie: 500 sponsorships, 500 reached."},
      {13, "ASSELINEAU François", 499, -3,
       "13. ASSELINEAU François: 499 sponsorships, 500 not reached, \u22123 since the previous "
       "table."},
      {64, "X", 1, std::nullopt, "64. X: 1 sponsorship, 500 not reached."},
      // Names are outside input: escaped, never markup.
      {2, "<b>A</b>\x1b[2J\u202e", 2, std::nullopt,
       "2. <b>A</b>\\x1b[2J\\u{202e}: 2 sponsorships, 500 not reached."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    EXPECT_EQ(row_sentence(c.rank, c.candidate, c.count, c.change), c.sentence);
  }
}

// The number is the distance from 500 either way: 2636 - 500 = 2136 above, 500 - 293 = 207 short.
// Exactly 500 counts as above, by 0.
TEST_F(WindowText, TheBarSaysWhereItStandsFromTheLine) {
  EXPECT_EQ(bar_sentence(2636), "2636 sponsorships, 2136 above the 500 line");
  EXPECT_EQ(bar_sentence(500), "500 sponsorships, 0 above the 500 line");
  EXPECT_EQ(bar_sentence(293), "293 sponsorships, 207 short of the 500 line");
  EXPECT_EQ(bar_sentence(1), "1 sponsorship, 499 short of the 500 line");
}

TEST_F(WindowText, HeadingsAndTheDesktopSearch) {
  EXPECT_EQ(reached_summary(12, 64), "12 of 64 candidates have reached 500");
  // The noun and verb agree with the total, not with the number that reached the line.
  EXPECT_EQ(reached_summary(0, 1), "0 of 1 candidate has reached 500");
  EXPECT_EQ(search_result_description(906), "906 sponsorships · 500 reached");
  EXPECT_EQ(search_result_description(1), "1 sponsorship · 500 not reached");
}

TEST_F(WindowText, TheTimeLineSaysWhenTheTableIsOldAndWhy) {
  client::FollowedTable table;
  EXPECT_EQ(table_time_line(table), "");
  // The steps follow one table through its life, and their order matters: each line depends on the
  // calls before it.
  table.counts_updated();
  table.table_read({{"A", 1}}, kRead);
  EXPECT_EQ(table_time_line(table), "Table read on 2022-03-07 at 18:04:09");
  table.owner_left(kRead + 60);
  EXPECT_EQ(table_time_line(table),
            "Old table, read on 2022-03-07 at 18:04:09: kestrand left the bus at 18:05:09");
  // The owner's return does not make the table fresh again. The line keeps the old reading time
  // and gives the time of the return, 120 seconds after kRead, in place of the departure.
  table.owner_came(kRead + 120);
  EXPECT_EQ(table_time_line(table),
            "Old table, read on 2022-03-07 at 18:04:09: kestrand is back since 18:06:09, "
            "without a table yet");
  // Only a new table clears the old state, and the line then shows its own time, 18:07:09.
  table.counts_updated();
  table.table_read({{"A", 2}}, kRead + 180);
  EXPECT_EQ(table_time_line(table), "Table read on 2022-03-07 at 18:07:09");
}

TEST_F(WindowText, WhereACandidateStandsInSavedFeeds) {
  EXPECT_EQ(qualification_line(true, "2022-02-08", 2441, 107),
            "Qualifies since the publication of 2022-02-08");
  // Without a date the line is the bare verdict; the counts are shown only for a candidate who
  // does not qualify.
  EXPECT_EQ(qualification_line(true, std::nullopt, 600, 40), "Qualifies");
  EXPECT_EQ(qualification_line(false, std::nullopt, 293, 25),
            "Does not qualify: 293 counted of 500, 25 départements of 30");
}

}  // namespace
}  // namespace kestrand::gtk
