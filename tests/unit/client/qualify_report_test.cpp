// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/qualify_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feed/parse_feed.h"

namespace kestrand::client {
namespace {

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
  EXPECT_EQ(order, (std::vector<std::string>{"empty.json", "one.json", "two.json", "three.json"}));
  ASSERT_EQ(report.standings.size(), 3u);  // those of the latest feed
  EXPECT_EQ(report.standings[0].candidate, "A");
  EXPECT_EQ(report.first_qualified,
            (std::vector<std::optional<std::size_t>>{2u, 1u, std::nullopt}));
}

// The date of a feed whose records have these DatePublication values.
std::optional<std::string> date_of(std::initializer_list<std::string_view> dates) {
  std::string feed = "[";
  for (const std::string_view date : dates) {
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

TEST(QualifyReport, ThePublicationDateIsTheLatestDateOfTheRecords) {
  EXPECT_EQ(date_of({"2022-02-01T00:00:00", "2022-02-08T00:00:00", "2022-02-03T00:00:00"}),
            "2022-02-08");
  // What is not a date does not count.
  EXPECT_EQ(date_of({"9999", "2022-02-01", ""}), "2022-02-01");
  EXPECT_EQ(date_of({"soon"}), std::nullopt);
  EXPECT_EQ(date_of({}), std::nullopt);
}

}  // namespace
}  // namespace kestrand::client
