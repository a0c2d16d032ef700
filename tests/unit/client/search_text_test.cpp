// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/search_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrand::client {
namespace {

// Folding must give the same text for a name however its accents are written, and must pass
// through bytes that it cannot decode.
TEST(SearchText, FoldsCaseAndAccents) {
  struct Case {
    std::string text;
    std::string folded;
  };
  // Folding can change the length: Œ, ß and Æ each become two letters, and a combining accent
  // disappears, so positions in the folded text do not map onto the original.
  const Case cases[] = {
      {"MÉLENCHON Jean-Luc", "melenchon jean-luc"},
      {"PÉCRESSE Valérie", "pecresse valerie"},
      {"ZEMMOUR Éric", "zemmour eric"},
      {"ASSELINEAU François", "asselineau francois"},
      {"ŒUVRE Cœur", "oeuvre coeur"},
      {"Straße Ærø", "strasse aero"},
      {"E\u0301RIC", "eric"},              // an accent written as a combining mark
      {"ΑΘΗΝΑ Дмитрий", "αθηνα дмитрий"},  // other scripts: lower case only
      {"<b>X</b>", "<b>x</b>"},
      {"bad \xff byte", "bad \xff byte"},  // not UTF-8: kept as it is
      {"cut \xc3", "cut \xc3"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(folded_for_search(c.text), c.folded);
  }
}

// Both sides are folded, then each word of the query must occur in the name. "jean mélen" becomes
// "jean" and "melen", both found in "melenchon jean-luc"; "jean marine" fails on its second word.
TEST(SearchText, EveryWordOfTheQueryIsFoundInAnyOrder) {
  struct Case {
    std::string candidate;
    std::string query;
    bool matches;
  };
  // A query that is empty or only blanks has no word that could fail, so it matches.
  const Case cases[] = {
      {"MÉLENCHON Jean-Luc", "melenchon", true},
      {"MÉLENCHON Jean-Luc", "Mélenchon", true},
      {"MÉLENCHON Jean-Luc", "jean mélen", true},
      {"MÉLENCHON Jean-Luc", "  luc  ", true},
      {"MÉLENCHON Jean-Luc", "jean marine", false},
      {"LE PEN Marine", "lepen", false},  // words are not joined
      {"LE PEN Marine", "", true},
      {"LE PEN Marine", " \t", true},
      {"ŒUVRE Cœur", "coeur", true},
      {"ŒUVRE Cœur", "cœur", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.candidate + " / " + c.query);
    EXPECT_EQ(matches_search(c.candidate, c.query), c.matches);
  }
}

TEST(SearchText, MatchingCandidatesComeInTableOrderAndRefineAnEarlierSearch) {
  // HIDALGO Anne would come second by count but has no "m". MARTIN and MÉLENCHON tie at 906, so
  // their names decide.
  const CountsMap counts = {{"MACRON Emmanuel", 2098}, {"MÉLENCHON Jean-Luc", 906},
                            {"LE PEN Marine", 622},    {"MIGUET Nicolas", 40},
                            {"MARTIN Emmanuel", 906},  {"HIDALGO Anne", 1440}};
  EXPECT_EQ(matching_candidates(counts, "m"),
            (std::vector<std::string>{"MACRON Emmanuel", "MARTIN Emmanuel", "MÉLENCHON Jean-Luc",
                                      "LE PEN Marine", "MIGUET Nicolas"}));
  EXPECT_EQ(matching_candidates(counts, "emmanuel"),
            (std::vector<std::string>{"MACRON Emmanuel", "MARTIN Emmanuel"}));
  // MACRON Emmanuel matches the query too but is not in this list, so the result must leave it
  // out.
  const std::vector<std::string> earlier = {"MARTIN Emmanuel", "MIGUET Nicolas"};
  EXPECT_EQ(matching_candidates(counts, "emmanuel", &earlier),
            (std::vector<std::string>{"MARTIN Emmanuel"}));
  // Unlike matches_search, which accepts a blank query, the candidate list for one is empty.
  EXPECT_EQ(matching_candidates(counts, " "), std::vector<std::string>{});
  EXPECT_EQ(matching_candidates(counts, "nobody"), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrand::client
