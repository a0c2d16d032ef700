// SPDX-License-Identifier: GPL-3.0-or-later
#include "counts/counts_map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/feed_fixture.h"

namespace kestrand {
namespace {

// The order of a CountsMap depends on its hash key, which differs from map to map; a std::map
// gives the comparisons a fixed order to print on failure.
std::map<std::string, std::uint32_t> sorted(const CountsMap& counts) {
  return {counts.begin(), counts.end()};
}

TEST(BuildCounts, CountsEachDistinctCandidateText) {
  struct Case {
    const char* name;
    std::vector<std::string> candidates;
    std::map<std::string, std::uint32_t> counts;
  };
  const Case cases[] = {
      {"no records", {}, {}},
      {"three and one, interleaved", {"A B", "C D", "A B", "A B"}, {{"A B", 3}, {"C D", 1}}},
      {"case, accent, trailing space and the empty text are distinct",
       {"Le Pen", "LE PEN", "Lé Pen", "Le Pen ", "", "", "Le Pen"},
       {{"Le Pen", 2}, {"LE PEN", 1}, {"Lé Pen", 1}, {"Le Pen ", 1}, {"", 2}}},
      {"escaped and raw forms of one text are one candidate",
       {"\\u00c9ric", "Éric", "\\\"q\\\""},
       {{"Éric", 2}, {"\"q\"", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sorted(build_counts(test::records_of(c.candidates))), c.counts);
  }
}

// The keys must own their text. Were they views into the records, they would dangle once `list` is
// destroyed at the end of the inner block.
TEST(BuildCounts, MapOutlivesTheRecords) {
  CountsMap counts;
  {
    RecordList list = test::records_of({"A", "A", "B"});
    counts = build_counts(list);
  }
  EXPECT_EQ(sorted(counts), (std::map<std::string, std::uint32_t>{{"A", 2}, {"B", 1}}));
}

// A key per map keeps the hash of a name from being the same in each map; a copy has to take the
// key along, since its entries were placed by it.
TEST(BuildCounts, EveryMapHasItsOwnKeyAndCopiesKeepIt) {
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) names.push_back("Candidate " + std::to_string(i));
  const RecordList list = test::records_of(names);
  const CountsMap first = build_counts(list);
  const CountsMap second = build_counts(list);
  EXPECT_FALSE(first.hash_function() == second.hash_function());
  // Different keys could still give equal hashes for one name, but only by a negligible chance.
  EXPECT_NE(first.hash_function()("MACRON Emmanuel"), second.hash_function()("MACRON Emmanuel"));

  const CountsMap copy = first;  // NOLINT: the copy is the point
  EXPECT_TRUE(copy.hash_function() == first.hash_function());
  // With 200 entries, equal orders are very unlikely to be a coincidence.
  std::vector<std::string> first_order, copy_order;
  for (const auto& entry : first) first_order.push_back(entry.first);
  for (const auto& entry : copy) copy_order.push_back(entry.first);
  EXPECT_EQ(copy_order, first_order);
}

// The constructor takes the 16 key bytes as two little-endian words, so bytes 00 to 07 read
// 0x0706050403020100.
TEST(CandidateHash, IsSipHash13OfTheBytes) {
  // Reference values of SipHash-1-3 with the key 00 01 .. 0f (as Rust's SipHasher13 gives them
  // for the bytes written raw).
  const CandidateHash hash(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);
  EXPECT_EQ(hash(""), 0xabac0158050fc4dcULL);
  EXPECT_NE(hash("a"), hash("b"));
  // The explicit length is needed, as a plain "\0" literal would convert to an empty view. SipHash
  // mixes in the length, which sets one zero byte apart from no bytes.
  EXPECT_NE(hash(std::string_view("\0", 1)), hash(""));
}

}  // namespace
}  // namespace kestrand
