// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/table.h"

#include <gtest/gtest.h>

namespace kestrand::ctl {
namespace {

// Rows run from the highest count down, and equal counts go by the bytes of the name: Z is 0x5A
// and so precedes É, though both have 5.
TEST(FormatTable, OrdersByCountThenBytes) {
  CountsMap counts;
  counts["b"] = 2;
  counts["a"] = 2;
  counts["Éric"] = 5;  // 0xC3 sorts after every ASCII byte
  counts["Z"] = 5;
  // An empty name is a key like the others: its text row ends right after the tab, and its JSON
  // key is "".
  counts[""] = 1;
  // Two digits tell numeric order from text order, in which "10" would come before "5".
  counts["c"] = 10;
  EXPECT_EQ(format_table(counts, false), "10\tc\n5\tZ\n5\tÉric\n2\ta\n2\tb\n1\t\n");
  EXPECT_EQ(format_table(counts, true),
            "{\"c\": 10, \"Z\": 5, \"Éric\": 5, \"a\": 2, \"b\": 2, \"\": 1}\n");
}

// 499 and 500 sit on either side of the threshold. The escape sequences enclose the digits alone,
// with the tab outside them, and JSON stays plain even when colour is asked for.
TEST(FormatTable, ColourAskedForMarksTheCountsThatReached500AndNothingElse) {
  CountsMap counts;
  counts["A"] = 500;
  counts["B"] = 499;
  EXPECT_EQ(format_table(counts, false, kAll, true), "\x1b[1;32m500\x1b[0m\tA\n499\tB\n");
  EXPECT_EQ(format_table(counts, true, kAll, true), "{\"A\": 500, \"B\": 499}\n");
}

TEST(FormatTable, EscapesCandidatesInBothForms) {
  struct Case {
    std::string candidate;
    const char* json;
    const char* text;  // every entry stays on one line
  };
  const Case cases[] = {
      {"PÉCRESSE Valérie", "{\"PÉCRESSE Valérie\": 1}\n", "1\tPÉCRESSE Valérie\n"},
      {"say \"hi\"",
       R"({"say \"hi\"": 1})"
       "\n",
       "1\tsay \"hi\"\n"},
      {"back\\slash",
       R"({"back\\slash": 1})"
       "\n",
       "1\tback\\\\slash\n"},
      {"tab\tline\ncr\r",
       R"({"tab\tline\ncr\r": 1})"
       "\n",
       "1\ttab\\tline\\ncr\\r\n"},
      {std::string("nul\0\x1f\b\f", 7),
       R"({"nul\u0000\u001f\b\f": 1})"
       "\n",
       "1\tnul\\x00\\x1f\\x08\\x0c\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    CountsMap counts;
    counts[c.candidate] = 1;
    EXPECT_EQ(format_table(counts, true), c.json);
    EXPECT_EQ(format_table(counts, false), c.text);
  }
}

TEST(FormatTable, EmptyTable) {
  // No rows means no bytes at all in text, not even a newline, while JSON still needs its braces.
  EXPECT_EQ(format_table(CountsMap{}, false), "");
  EXPECT_EQ(format_table(CountsMap{}, true), "{}\n");
}

}  // namespace
}  // namespace kestrand::ctl
