// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/qualification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "feed/parse_feed.h"
#include "support/feed_fixture.h"

namespace kestrand::client {
namespace {

// A feed whose candidates have the given numbers of sponsorships from departements D1, D2, ...
std::string feed(const std::map<std::string, std::vector<std::uint32_t>>& spread) {
  // Records are plain text built by hand, so the tests below go through parse_feed just as a
  // downloaded feed would.
  std::string text = "[";
  // The map yields candidates in bytewise order of name, which puts the one with 600 sponsorships
  // last in the feed; finding it first in the result therefore shows that the table was sorted.
  for (const auto& [candidate, numbers] : spread) {
    for (std::size_t d = 0; d < numbers.size(); ++d) {
      for (std::uint32_t i = 0; i < numbers[d]; ++i) {
        // The opening bracket is one character, so a size above 1 means that a record is already
        // there. Putting the comma before each later record leaves none after the last, which JSON
        // would reject.
        if (text.size() > 1) text += ",\n";
        text += R"({"Civilite":"M.","Nom":"N","Prenom":"P","Mandat":"Maire",)"
                R"("Circonscription":"C","Departement":"D)" +
                std::to_string(d + 1) + R"(","Candidat":")" + candidate +
                R"(","DatePublication":"2022-03-07T00:00:00"})";
      }
    }
  }
  return text + "]";
}

// `total` sponsorships spread as evenly as can be over `departements`.
std::vector<std::uint32_t> even(std::uint32_t departements, std::uint32_t total) {
  // 500 over 30 gives 16 each with 20 left over, so 20 departements get 17 and 10 get 16.
  // `departements` must not be 0, as it divides.
  std::vector<std::uint32_t> numbers(departements, total / departements);
  for (std::uint32_t d = 0; d < total % departements; ++d) ++numbers[d];
  return numbers;
}

// `first` from one departement, the rest of `total` spread evenly over the others.
std::vector<std::uint32_t> one_with(std::uint32_t first, std::uint32_t departements,
                                    std::uint32_t total) {
  std::vector<std::uint32_t> numbers = {first};
  // For 50, 30 and 500, the other 29 departements share 450: 15 of them give 16 and 14 give 15. It
  // needs at least two departements and `first` no greater than `total`, as the subtraction is
  // unsigned.
  for (const std::uint32_t n : even(departements - 1, total - first)) numbers.push_back(n);
  return numbers;
}

// At most 50 sponsorships from one departement count, and a candidate needs 500 counted ones from
// at least 30 departements. The cases sit on both sides of each limit: 51 from one and 449 from
// the rest make 50 + 449 = 499, one short.
TEST(Qualification, AppliesTheRuleAtEachBoundary) {
  struct Case {
    std::string candidate;
    std::vector<std::uint32_t> per_departement;
    Qualification expected;  // candidate, sponsorships, departements, most from one, counted
  };
  const Case cases[] = {
      {"499 counted from 30", even(30, 499), {"", 499, 30, 17, 499, false}},
      {"500 counted from 30", even(30, 500), {"", 500, 30, 17, 500, true}},
      {"500 counted from 29", even(29, 500), {"", 500, 29, 18, 500, false}},
      {"50 from one, 500 counted", one_with(50, 30, 500), {"", 500, 30, 50, 500, true}},
      {"51 from one: 500 in all, 499 counted",
       one_with(51, 30, 500),
       {"", 500, 30, 51, 499, false}},
      {"51 from one, 501 in all, 500 counted", one_with(51, 30, 501), {"", 501, 30, 51, 500, true}},
      {"600 from one departement", even(1, 600), {"", 600, 1, 600, 50, false}},
  };
  std::map<std::string, std::vector<std::uint32_t>> all;
  // The description of a case doubles as its candidate's name, so descriptions must differ: a
  // repeated one would overwrite the earlier spread and fail the size check below.
  for (const Case& c : cases) all[c.candidate] = c.per_departement;
  const auto records = parse_feed(feed(all));
  ASSERT_TRUE(records) << to_string(records.error());

  const std::vector<Qualification> found = qualifications(*records);
  // Fatal on purpose, since found[0] to found[2] are read further down.
  ASSERT_EQ(found.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.candidate);
    const auto it = std::find_if(found.begin(), found.end(), [&](const Qualification& q) {
      return q.candidate == c.candidate;
    });
    ASSERT_NE(it, found.end());
    Qualification expected = c.expected;
    expected.candidate = c.candidate;
    EXPECT_EQ(*it, expected);
  }
  // Table order: most sponsored first, then by name bytewise.
  EXPECT_EQ(found[0].candidate, "600 from one departement");
  // The order goes by all sponsorships, not by the counted ones: 501 comes before the candidates
  // with 500, although only 500 of it count.
  EXPECT_EQ(found[1].candidate, "51 from one, 501 in all, 500 counted");
  // Four candidates tie at 500. After the shared "50", a space sorts before the "0" of "500
  // counted", and "50" sorts before "51".
  EXPECT_EQ(found[2].candidate, "50 from one, 500 counted");
}

TEST(Qualification, TheFinalFeedOf2022QualifiesTheTwelveCandidatesOfTheOfficialList) {
  const auto records = parse_feed(test::real_feed("2022-03-07"));
  ASSERT_TRUE(records);
  std::set<std::string> qualified;
  for (const Qualification& q : qualifications(*records))
    if (q.qualifies) qualified.insert(q.candidate);
  // Conseil constitutionnel, décision n° 2022-195 PDR du 7 mars 2022 (tests/data/feeds/README.md).
  const std::set<std::string> official = {
      "ARTHAUD Nathalie", "ROUSSEL Fabien",   "MACRON Emmanuel",    "LASSALLE Jean",
      "LE PEN Marine",    "ZEMMOUR Éric",     "MÉLENCHON Jean-Luc", "HIDALGO Anne",
      "JADOT Yannick",    "PÉCRESSE Valérie", "POUTOU Philippe",    "DUPONT-AIGNAN Nicolas"};
  // Comparing whole sets catches a candidate who is missing as well as one too many.
  EXPECT_EQ(qualified, official);
}

}  // namespace
}  // namespace kestrand::client
