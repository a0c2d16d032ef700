// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/qualify_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/shown_text.h"
#include "ctl/table.h"

namespace kestrand::ctl {
namespace {

using client::make_qualify_report;
using client::Qualification;

TEST(QualifyText, TextAlignsByDisplayWidthEscapesNamesAndFitsTheWidth) {
  const std::vector<client::Qualification> standings = {
      {"PÉCRESSE Valérie", 2636, 107, 105, 2441, true}, {"\x1b[31mX\u202E", 12, 3, 7, 12, false}};
  EXPECT_EQ(format_qualify_text(
                client::make_qualify_report({{"final.json", "2022-03-07", standings}}), kAll),
            "#  CANDIDATE          SPONSORSHIPS  DEPTS  MAX  COUNTED  QUALIFIED\n"
            "1  PÉCRESSE Valérie           2636    107  105     2441  yes\n"
            "2  \\x1b[31mX\\u{202e}            12      3    7       12  no\n"
            "1 candidate of 2 qualifies: at least 500 sponsorships counted, from at least 30\n"
            "départements. COUNTED takes at most 50 from any one département, MAX is the\n"
            "most from one, DEPTS how many départements.\n");
  const std::string several =
      format_qualify_text(client::make_qualify_report({{"b.json", "2022-02-08", standings},
                                                       {"a.json", "2022-02-03", standings}}),
                          60);
  EXPECT_EQ(several.substr(0, several.find("\n1 candidate of 2")),
            "#  CANDIDATE          SPONSORSHIPS  COUNTED  QUALIFIED\n"
            "1  PÉCRESSE Valérie           2636     2441  2022-02-03\n"
            "2  \\x1b[31mX\\u{202e}            12       12  no");
  for (std::size_t at = 0, end; (end = several.find('\n', at)) != std::string::npos; at = end + 1)
    EXPECT_LE(client::display_width(several.substr(at, end - at)), 59u)
        << several.substr(at, end - at);
}

TEST(QualifyText, ANarrowTerminalLosesTheLeastNeededColumnsFirstAndIsToldSo) {
  const std::vector<client::Qualification> standings = {
      {"PÉCRESSE Valérie", 2636, 107, 105, 2441, true},
      {"ASSELINEAU François", 293, 86, 14, 293, false}};
  const auto report = client::make_qualify_report({{"final.json", "2022-03-07", standings}});
  struct Case {
    std::size_t columns;
    const char* heading;
    const char* left_out;  // "" for none
  };
  const Case cases[] = {
      {80, "#  CANDIDATE            SPONSORSHIPS  DEPTS  MAX  COUNTED  QUALIFIED", ""},
      {60, "#  CANDIDATE            SPONSORSHIPS  COUNTED  QUALIFIED", "MAX, DEPTS"},
      {55, "#  CANDIDATE          SPONSORSHIPS  COUNTED  QUALIFIED", "MAX, DEPTS"},
      {50, "#  CANDIDATE            SPONSORSHIPS  QUALIFIED", "MAX, DEPTS, COUNTED"},
      {40, "#  CANDIDATE    SPONSORSHIPS  QUALIFIED", "MAX, DEPTS, COUNTED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string text = format_qualify_text(report, c.columns);
    EXPECT_EQ(text.substr(0, text.find('\n')), c.heading);
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      EXPECT_LE(client::display_width(text.substr(at, end - at)), c.columns - 1)
          << text.substr(at, end - at);
    std::string joined = text;
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_EQ(joined.find("Left out at this width: ") != std::string::npos, *c.left_out != '\0');
    if (*c.left_out != '\0') {
      EXPECT_NE(joined.find(std::string("Left out at this width: ") + c.left_out + "."),
                std::string::npos)
          << text;
    }
  }
}

TEST(QualifyText, NumbersAreWrittenAsTheLocaleGroupsDigits) {
  const std::vector<client::Qualification> standings = {
      {"PÉCRESSE Valérie", 2636, 107, 105, 2441, true}};
  const std::string text =
      format_qualify_text(client::make_qualify_report({{"final.json", "2022-03-07", standings}}),
                          kAll, {"\u202F", "\3"});
  EXPECT_NE(text.find("1  PÉCRESSE Valérie         2\u202F636    107  105    2\u202F441  yes\n"),
            std::string::npos)
      << text;
}

TEST(QualifyText, JsonHasEveryFigureTheFeedsInOrderAndTheFirstFeedAndDate) {
  const std::vector<client::Qualification> standings = {{"Éric \"Z\"", 741, 95, 32, 741, true},
                                                        {"B", 12, 3, 7, 12, false}};
  EXPECT_EQ(format_qualify_json(client::make_qualify_report(
                {{"b.json", "2022-02-08", standings}, {"a.json", "2022-02-03", standings}})),
            R"({"feeds": ["a.json", "b.json"], "published": ["2022-02-03", "2022-02-08"], )"
            R"("candidates": [)"
            R"({"candidate": "Éric \"Z\"", "sponsorships": 741, "departements": 95, )"
            R"("most_from_one": 32, "counted": 741, "qualifies": true, )"
            R"("first_qualified_in": "a.json", "first_qualified_on": "2022-02-03"}, )"
            R"({"candidate": "B", "sponsorships": 12, "departements": 3, "most_from_one": 7, )"
            R"("counted": 12, "qualifies": false, "first_qualified_in": null, )"
            R"("first_qualified_on": null}]})"
            "\n");
}

}  // namespace
}  // namespace kestrand::ctl
