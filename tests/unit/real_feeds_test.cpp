// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>

#include "counts/counts_map.h"
#include "feed/parse_feed.h"
#include "support/feed_fixture.h"

namespace kestrand {
namespace {

struct Publication {
  const char* date;
  std::size_t records;
  std::size_t candidates;
};

TEST(RealFeeds, EveryPublicationReadsWhole) {
  const Publication publications[] = {
      {"2022-02-01", 313, 16},   {"2022-02-03", 2069, 22},  {"2022-02-08", 5086, 30},
      {"2022-02-10", 6225, 35},  {"2022-02-15", 8076, 42},  {"2022-02-17", 8669, 44},
      {"2022-02-22", 9617, 47},  {"2022-02-24", 10265, 50}, {"2022-03-01", 11788, 55},
      {"2022-03-03", 12751, 60}, {"2022-03-07", 13427, 64},
  };
  for (const auto& publication : publications) {
    SCOPED_TRACE(publication.date);
    const auto list = parse_feed(test::real_feed(publication.date));
    ASSERT_TRUE(list.has_value()) << to_string(list.error());
    EXPECT_EQ(list->size(), publication.records);
    EXPECT_EQ((*list)[list->size() - 1].DatePublication,
              std::string(publication.date) + "T00:00:00");
    const CountsMap counts = build_counts(*list);
    EXPECT_EQ(counts.size(), publication.candidates);
  }
}

TEST(RealFeeds, FinalPublicationReadsTheSameInAnyPieces) {
  const std::string text = test::real_feed("2022-03-07");
  const auto whole = parse_feed(text);
  ASSERT_TRUE(whole.has_value()) << to_string(whole.error());
  for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{16} << 10}) {
    SCOPED_TRACE(size);
    FeedReader reader;
    for (std::size_t at = 0; at < text.size(); at += size) reader.take(text.substr(at, size));
    const auto pieces = std::move(reader).finish();
    ASSERT_TRUE(pieces.has_value()) << to_string(pieces.error());
    ASSERT_EQ(pieces->size(), whole->size());
    EXPECT_EQ(pieces->text(), whole->text());
    for (std::size_t i = 0; i < whole->size(); i += 101) {
      EXPECT_EQ((*pieces)[i].Candidat, (*whole)[i].Candidat);
      EXPECT_EQ((*pieces)[i].DatePublication, (*whole)[i].DatePublication);
    }
  }
}

TEST(RealFeeds, FinalPublicationCountsAsPublished) {
  const auto list = parse_feed(test::real_feed("2022-03-07"));
  ASSERT_TRUE(list.has_value()) << to_string(list.error());
  ASSERT_EQ(list->size(), 13427u);
  const Signature& first = (*list)[2];
  EXPECT_EQ(first.Nom, "GUEYRAUD");
  EXPECT_EQ(first.Circonscription, "Saint-Auban-d'Oze");  // written \u0027 in the feed
  const Signature& last = (*list)[list->size() - 1];
  EXPECT_EQ(last.Mandat, "Président du conseil consulaire");
  EXPECT_EQ(last.Departement, "Français de l'étranger");
  EXPECT_EQ(last.Candidat, "ZEMMOUR Éric");

  const CountsMap counts = build_counts(*list);
  EXPECT_EQ(counts.size(), 64u);
  EXPECT_EQ(counts.at("PÉCRESSE Valérie"), 2636u);
  EXPECT_EQ(counts.at("MACRON Emmanuel"), 2098u);
  EXPECT_EQ(counts.at("SMATI  Rafik"), 10u);  // the double space is the feed's own
  EXPECT_EQ(counts.at("BÉKAERT Corinne"), 6u);
  EXPECT_FALSE(counts.contains("BEKAERT Corinne"));
  const auto total =
      std::accumulate(counts.begin(), counts.end(), std::uint64_t{0},
                      [](std::uint64_t sum, const auto& e) { return sum + e.second; });
  EXPECT_EQ(total, list->size());
}

}  // namespace
}  // namespace kestrand
