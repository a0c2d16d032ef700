// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/notification_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

namespace kestrand::client {
namespace {

// Checks the desktop notifications made from two successive tables of counts. table() builds the
// tables from short lists, and notifications_for compares them and returns one notification about
// the changes, if there are any, followed by one for each candidate that reached 500. The cases
// compare complete lists, so order, wording and number all matter. A candidate missing from either
// table counts as 0 there.
CountsMap table(std::vector<std::pair<std::string, std::uint32_t>> entries) {
  CountsMap counts;
  for (auto& [candidate, count] : entries) counts[candidate] = count;
  return counts;
}

using Kind = Notification::Kind;

}  // namespace

// GoogleTest finds this by argument-dependent lookup, which does not look inside an unnamed
// namespace. That is why the unnamed namespace is closed before it and opened again after it. With
// it a failed comparison prints the texts.
void PrintTo(const Notification& n, std::ostream* out) {
  *out << (n.kind == Kind::gains ? "gains" : "reached") << " {" << n.summary << " | " << n.body
       << "}";
}

namespace {

TEST(NotificationText, AnUpdateNotifiesItsLargestGainsThenEachCandidateThatReached500) {
  struct Case {
    const char* what;
    CountsMap before, now;
    std::vector<Notification> expected;
  };
  // The summary gives the net change of the whole table: 40 + 1 + 31 + 20 + 10 + 2 - 2 = 102 in
  // the second case. Its sign picks what the body lists, losses when it is negative and gains
  // otherwise, and "and 2 more" covers whatever changed but is not listed, of either sign.
  // Reaching 500 means going from below it to 500 or more, so 500 to 501 is only a gain.
  const Case cases[] = {
      {"nothing changed", table({{"A", 10}}), table({{"A", 10}}), {}},
      {"the largest five gains, then how many more changed",
       table({{"A", 100}, {"B", 100}, {"C", 100}, {"D", 100}, {"E", 100}, {"F", 100}, {"G", 9}}),
       table({{"A", 140}, {"B", 101}, {"C", 131}, {"D", 120}, {"E", 110}, {"F", 102}, {"G", 7}}),
       {{Kind::gains, "Sponsorships: +102", "A +40\nC +31\nD +20\nE +10\nF +2\nand 2 more"}}},
      {"a new candidate gains from 0; a vanished one loses all",
       table({{"gone", 3}}),
       table({{"new", 4}}),
       {{Kind::gains, "Sponsorships: +1", "new +4\nand 1 more"}}},
      {"only losses: the largest ones, with the typographic minus",
       table({{"A", 10}, {"B", 20}}),
       table({{"A", 9}, {"B", 15}}),
       {{Kind::gains, "Sponsorships: \u22126", "B \u22125\nA \u22121"}}},
      {"a drop with some gains: the losses, not the gains",
       table({{"A", 700}, {"B", 20}, {"C", 30}}),
       table({{"A", 24}, {"B", 21}, {"C", 32}}),
       {{Kind::gains, "Sponsorships: \u2212673", "A \u2212676\nand 2 more"}}},
      {"gains and losses that cancel out",
       table({{"A", 10}, {"B", 20}}),
       table({{"A", 12}, {"B", 18}}),
       {{Kind::gains, "Sponsorships: the counts changed", "A +2\nand 1 more"}}},
      {"499 to 500 reaches the line, 500 to 501 does not, 0 to 600 does",
       table({{"at 499", 499}, {"at 500", 500}}),
       table({{"at 499", 500}, {"at 500", 501}, {"from nothing", 600}}),
       {{Kind::gains, "Sponsorships: +602", "from nothing +600\nat 499 +1\nat 500 +1"},
        {Kind::reached, "Sponsorships: from nothing reached 500", "600 sponsorships (+600)"},
        {Kind::reached, "Sponsorships: at 499 reached 500", "500 sponsorships (+1)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(notifications_for(c.before, c.now, false), c.expected);
  }
}

TEST(NotificationText, NamesAreEscapedAndMarkupIsWrittenAsEntities) {
  const CountsMap before;
  // The earlier table is empty, so this one name goes from 0 to 510 and appears in both kinds of
  // notification.
  const CountsMap now = table({{"<b>\x1b[31m&\u202E</b>", 510}});
  const std::string shown = "<b>\\x1b[31m&\\u{202e}</b>";
  // The escapes of the name are the same in both forms; only "<", ">" and "&" become entities.
  const std::string entities = "&lt;b&gt;\\x1b[31m&amp;\\u{202e}&lt;/b&gt;";
  EXPECT_EQ(notifications_for(before, now, false),
            (std::vector<Notification>{{Kind::gains, "Sponsorships: +510", shown + " +510"},
                                       {Kind::reached, "Sponsorships: " + shown + " reached 500",
                                        "510 sponsorships (+510)"}}));
  // Summaries are plain text for every server; only bodies are markup.
  EXPECT_EQ(notifications_for(before, now, true),
            (std::vector<Notification>{{Kind::gains, "Sponsorships: +510", entities + " +510"},
                                       {Kind::reached, "Sponsorships: " + shown + " reached 500",
                                        "510 sponsorships (+510)"}}));
}

TEST(NotificationText, ALongNameIsCut) {
  // A count of 1 is far from 500, so only the notification of gains comes.
  const auto notifications = notifications_for({}, table({{std::string(2048, 'N'), 1}}), false);
  ASSERT_EQ(notifications.size(), 1u);
  // The name is cut to 60 columns, 59 letters and the ellipsis, and the change after it stays
  // whole.
  EXPECT_EQ(notifications[0].body, std::string(59, 'N') + "… +1");
}

}  // namespace
}  // namespace kestrand::client
