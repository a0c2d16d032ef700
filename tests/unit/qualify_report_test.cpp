#include "ctl/qualify_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrand::ctl {
namespace {

Qualification standing(std::string candidate, std::uint32_t sponsorships, bool qualifies) {
  return {std::move(candidate), sponsorships, qualifies ? 30u : 3u, 20, sponsorships, qualifies};
}

TEST(QualifyReport, NamesTheFirstFeedInWhichEachCandidateQualified) {
  const QualifyReport report = make_qualify_report(
      {"one.json", "two.json", "three.json"},
      {{standing("A", 400, false), standing("B", 520, true)},
       {standing("A", 510, true), standing("B", 499, false)},
       {standing("A", 600, true), standing("B", 499, false), standing("C", 2, false)}});
  EXPECT_EQ(report.feeds, (std::vector<std::string>{"one.json", "two.json", "three.json"}));
  ASSERT_EQ(report.standings.size(), 3u);  // those of the last feed
  EXPECT_EQ(report.standings[0].candidate, "A");
  EXPECT_EQ(report.first_qualified,
            (std::vector<std::optional<std::size_t>>{1u, 0u, std::nullopt}));
}

TEST(QualifyReport, TextAlignsByDisplayWidthAndEscapesNames) {
  const std::vector<Qualification> standings = {{"PÉCRESSE Valérie", 2636, 107, 105, 2441, true},
                                                {"\x1b[31mX\u202E", 12, 3, 7, 12, false}};
  EXPECT_EQ(format_qualify_text(make_qualify_report({"final.json"}, {standings})),
            "#  CANDIDATE          SPONSORSHIPS  DEPTS  MAX/DEPT  COUNTED  QUALIFIES\n"
            "1  PÉCRESSE Valérie           2636    107       105     2441  yes\n"
            "2  \\x1b[31mX\\u{202e}            12      3         7       12  no\n"
            "1 of 2 candidates qualify: at least 500 sponsorships counted, at most 50 from any "
            "one département, from at least 30 départements.\n");
  EXPECT_EQ(format_qualify_text(make_qualify_report({"a.json", "b.json"}, {standings, standings})),
            "#  CANDIDATE          SPONSORSHIPS  DEPTS  MAX/DEPT  COUNTED  QUALIFIES  "
            "FIRST QUALIFIED IN\n"
            "1  PÉCRESSE Valérie           2636    107       105     2441  yes        a.json\n"
            "2  \\x1b[31mX\\u{202e}            12      3         7       12  no         -\n"
            "1 of 2 candidates qualify: at least 500 sponsorships counted, at most 50 from any "
            "one département, from at least 30 départements.\n");
}

TEST(QualifyReport, JsonHasEveryFigureAndTheFirstFeed) {
  const std::vector<Qualification> standings = {{"Éric \"Z\"", 741, 95, 32, 741, true},
                                                {"B", 12, 3, 7, 12, false}};
  EXPECT_EQ(format_qualify_json(make_qualify_report({"a.json", "b.json"}, {standings, standings})),
            R"({"feeds": ["a.json", "b.json"], "candidates": [)"
            R"({"candidate": "Éric \"Z\"", "sponsorships": 741, "departements": 95, )"
            R"("most_from_one": 32, "counted": 741, "qualifies": true, )"
            R"("first_qualified_in": "a.json"}, )"
            R"({"candidate": "B", "sponsorships": 12, "departements": 3, "most_from_one": 7, )"
            R"("counted": 12, "qualifies": false, "first_qualified_in": null}]})"
            "\n");
}

}  // namespace
}  // namespace kestrand::ctl
