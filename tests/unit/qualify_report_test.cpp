/*
 * Checks the qualification report from the dating and ordering of feeds to its text and JSON
 * forms. make_qualify_report puts the feeds in order of date and finds where each candidate of the
 * latest one first qualified; both formatters work from its result. The dates are tested apart,
 * with publication_date run over records that parse_feed has read. Expected output is compared
 * character by character, so a change of wording, spacing or key order has to be made here too.
 */
#include "ctl/qualify_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctl/table.h"
#include "ctl/terminal_text.h"
#include "feed/parse_feed.h"

namespace kestrand::ctl {
namespace {

// The flag is taken as given and not worked out from the figures, so a row can say that it
// qualifies whatever its count. The count is used twice, as the total and as the part that is
// counted.
Qualification standing(std::string candidate, std::uint32_t sponsorships, bool qualifies) {
  return {std::move(candidate), sponsorships, qualifies ? 30u : 3u, 20, sponsorships, qualifies};
}

TEST(QualifyReport, ReadsFeedsInTheOrderOfTheirPublicationAndNamesTheFirstInWhichEachQualified) {
  // Given out of order: the 15th, the 1st, the 8th, and a feed without a date.
  const QualifyReport report = make_qualify_report({
      {"three.json",
       "2022-02-15",
       {standing("A", 600, true), standing("B", 499, false), standing("C", 2, false)}},
      {"one.json", "2022-02-01", {standing("A", 400, false), standing("B", 520, true)}},
      {"two.json", "2022-02-08", {standing("A", 510, true), standing("B", 499, false)}},
      {"empty.json", std::nullopt, {}},
  });
  std::vector<std::string> order;
  for (const FeedStandings& feed : report.feeds) order.push_back(feed.name);
  // A feed without a date sorts before all dated ones.
  EXPECT_EQ(order, (std::vector<std::string>{"empty.json", "one.json", "two.json", "three.json"}));
  ASSERT_EQ(report.standings.size(), 3u);  // those of the latest feed
  EXPECT_EQ(report.standings[0].candidate, "A");
  // These are indexes into the sorted feeds, where empty.json takes 0. A first qualified in
  // two.json (2), and B in one.json (1) although the latest feed no longer qualifies it. C never
  // did and has no index.
  EXPECT_EQ(report.first_qualified,
            (std::vector<std::optional<std::size_t>>{2u, 1u, std::nullopt}));
}

// The date of a feed whose records have these DatePublication values.
std::optional<std::string> date_of(std::initializer_list<std::string_view> dates) {
  std::string feed = "[";
  for (const std::string_view date : dates) {
    // Anything beyond the opening bracket means that a record is already written and needs a comma
    // after it.
    if (feed.size() > 1) feed += ',';
    feed += R"({"Civilite":"M.","Nom":"N","Prenom":"P","Mandat":"Maire","Circonscription":"C",)";
    feed += R"("Departement":"D","Candidat":"X","DatePublication":")";
    feed += date;
    feed += "\"}";
  }
  feed += ']';
  auto records = parse_feed(feed);
  EXPECT_TRUE(records.has_value());
  return publication_date(*records);
}

// The latest date stands in the middle of the first list, so taking the first or last record would
// fail, and only its day part is returned. "9999" would win a plain comparison of strings, so
// values have to be recognised as dates before they are compared.
TEST(QualifyReport, ThePublicationDateIsTheLatestDateOfTheRecords) {
  EXPECT_EQ(date_of({"2022-02-01T00:00:00", "2022-02-08T00:00:00", "2022-02-03T00:00:00"}),
            "2022-02-08");
  // What is not a date does not count.
  EXPECT_EQ(date_of({"9999", "2022-02-01", ""}), "2022-02-01");
  EXPECT_EQ(date_of({"soon"}), std::nullopt);
  EXPECT_EQ(date_of({}), std::nullopt);
}

TEST(QualifyReport, TextAlignsByDisplayWidthEscapesNamesAndFitsTheWidth) {
  // The first name takes 16 columns but 18 bytes, so padding by bytes would shift its figures. The
  // second holds an escape sequence and a right-to-left override; written out they make 17
  // columns, which sets the width of the column.
  const std::vector<Qualification> standings = {{"PÉCRESSE Valérie", 2636, 107, 105, 2441, true},
                                                {"\x1b[31mX\u202E", 12, 3, 7, 12, false}};
  EXPECT_EQ(
      format_qualify_text(make_qualify_report({{"final.json", "2022-03-07", standings}}), kAll),
      "#  CANDIDATE          SPONSORSHIPS  DEPTS  MAX  COUNTED  QUALIFIED\n"
      "1  PÉCRESSE Valérie           2636    107  105     2441  yes\n"
      "2  \\x1b[31mX\\u{202e}            12      3    7       12  no\n"
      "1 candidate of 2 qualifies: at least 500 sponsorships counted, from at least 30\n"
      "départements. COUNTED takes at most 50 from any one département, MAX is the\n"
      "most from one, DEPTS how many départements.\n");
  // With several feeds the last column gives the date of the first qualifying one instead of yes.
  // Names are cut to nine columns, ellipsis included, and the cut in the second falls between
  // escapes, not inside one.
  const std::string several =
      format_qualify_text(make_qualify_report({{"b.json", "2022-02-08", standings},
                                               {"a.json", "2022-02-03", standings}}),
                          60);
  EXPECT_EQ(several.substr(0, several.find("\n1 candidate of 2")),
            "#  CANDIDATE  SPONSORSHIPS  DEPTS  MAX  COUNTED  QUALIFIED\n"
            "1  PÉCRESSE…          2636    107  105     2441  2022-02-03\n"
            "2  \\x1b[31m…            12      3    7       12  no");
  // Covers the closing note as well, which the comparison above leaves out. Lines must stay one
  // column short of the 60 asked for.
  for (std::size_t at = 0, end; (end = several.find('\n', at)) != std::string::npos; at = end + 1)
    EXPECT_LE(display_width(several.substr(at, end - at)), 59u) << several.substr(at, end - at);
}

TEST(QualifyReport, JsonHasEveryFigureTheFeedsInOrderAndTheFirstFeedAndDate) {
  const std::vector<Qualification> standings = {{"Éric \"Z\"", 741, 95, 32, 741, true},
                                                {"B", 12, 3, 7, 12, false}};
  // The feeds are passed newest first and must come out by date, which makes a.json the first to
  // qualify the first candidate. Quotes in names are escaped, accented letters are written as they
  // are, and a candidate who never qualified gets null for both feed and date.
  EXPECT_EQ(format_qualify_json(make_qualify_report(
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
