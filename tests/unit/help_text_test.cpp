// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/help_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "client/shown_text.h"

namespace kestrand::ctl {
namespace {

// Compares formatted help with the exact lines expected at a given width, and tests the word
// wrapping on its own. lines_of cuts the text at newlines so that whole layouts can be compared as
// lists; a newline at the very end adds no empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Continued usage lines start under the first argument, at column 24. Descriptions start at column
// 27: 2 of indent, 23 for "--long-option VALUE" with its leading spaces, 2 of gap. The wider term
// does not push that column out; its text moves to the next line instead.
TEST(HelpText, OneLayoutForEveryCommand) {
  const Help help = {
      {"kestrandctl demo [--long-option VALUE] [--another] [--third-one] FILE..."},
      {"Do the demo.",
       "A paragraph long enough to be wrapped: it goes on and on, past the width "
       "of the help, so that it must continue on a second line."},
      {{"Options:",
        {{"    --another", "short"},
         {"    --long-option VALUE", "a text that is long enough to wrap within its own column"},
         {"    --a-term-wider-than-any-column", "below its term"},
         {"-h, --help", "show this help and exit"}}}},
      {"Exit status: 0 success."},
  };
  EXPECT_EQ(lines_of(format_help(help, 60)),
            (std::vector<std::string>{
                "Usage: kestrandctl demo [--long-option VALUE] [--another]",
                "                        [--third-one] FILE...",
                "Do the demo.",
                "",
                "A paragraph long enough to be wrapped: it goes on and on,",
                "past the width of the help, so that it must continue on a",
                "second line.",
                "",
                "Options:",
                "      --another            short",
                "      --long-option VALUE  a text that is long enough to",
                "                           wrap within its own column",
                "      --a-term-wider-than-any-column",
                "                           below its term",
                "  -h, --help               show this help and exit",
                "",
                "Exit status: 0 success.",
            }));
}

TEST(HelpText, WrapsByDisplayWidthAtSpaces) {
  // Width is counted in columns, not bytes: "départements" takes 13 bytes but fits in 12. Runs of
  // spaces shrink to one.
  EXPECT_EQ(wrap_words("départements élus  à  l'étranger", 12, 12),
            (std::vector<std::string>{"départements", "élus à", "l'étranger"}));
  EXPECT_EQ(wrap_words("a-word-longer-than-the-line b", 5, 5),
            (std::vector<std::string>{"a-word-longer-than-the-line", "b"}));
  // The last argument is the width of the first line alone, here 2, and the middle one that of the
  // lines after it.
  EXPECT_EQ(wrap_words("aa bb cc", 5, 2), (std::vector<std::string>{"aa", "bb cc"}));
  EXPECT_EQ(wrap_words("   ", 5, 5), std::vector<std::string>{});
  // A word is never split, so the 30 letters may overflow; every other line must keep to 3
  // columns.
  for (const std::string& line : wrap_words(std::string(30, 'x') + " é ü ï", 3, 3))
    EXPECT_TRUE(line.size() == 30 || client::display_width(line) <= 3) << line;
}

}  // namespace
}  // namespace kestrand::ctl
