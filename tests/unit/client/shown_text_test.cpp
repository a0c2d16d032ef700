// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrand::client {
namespace {

// Columns are counted on the escaped text, not on the input. In the first coloured case each
// escape character takes 4 columns, so 4 + 4 + 3 + 4 + 3 = 18.
TEST(ShownText, EscapesWhatATerminalWouldActOnAndMeasuresTheRest) {
  struct Case {
    std::string bytes;
    std::string text;
    std::size_t columns;
  };
  // A backslash in the input is doubled, so that a literal \x1b in a name cannot be mistaken for
  // an escaped control character.
  const Case cases[] = {
      {"PÉCRESSE Valérie", "PÉCRESSE Valérie", 16},
      {"", "", 0},
      {"\x1b[31mRED\x1b[0m", "\\x1b[31mRED\\x1b[0m", 18},  // would recolour
      {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H", 13},            // would clear and move the cursor
      {"a\u202Eb", "a\\u{202e}b", 10},                     // right-to-left override
      {"\u2066\u2067\u2068\u2069\u200E\u200F\u061C\u202A",
       "\\u{2066}\\u{2067}\\u{2068}\\u{2069}\\u{200e}\\u{200f}\\u{061c}\\u{202a}", 64},
      {"\u0085\u009b", "\\u{0085}\\u{009b}", 16},  // C1 controls: NEL and CSI
      {"\u2028\u2029", "\\u{2028}\\u{2029}", 16},  // line and paragraph separators
      {"\u0378", "\\u{0378}", 8},                  // unassigned
      {"tab\tnl\ncr\rback\\slash\x7f\x01", "tab\\tnl\\ncr\\rback\\\\slash\\x7f\\x01", 32},
      {"\xff\xfe", "\\xff\\xfe", 8},            // not UTF-8
      {"cut \xc3", "cut \\xc3", 8},             // a sequence cut short
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", 12},  // an encoded surrogate
      {"\xc0\xaf", "\\xc0\\xaf", 8},            // overlong
      {"中文 ｶﾅ", "中文 ｶﾅ", 7},                // wide, then half-width
      {"e\u0301", "e\u0301", 1},                // a combining accent
      {"\U0001F600", "\U0001F600", 2},
  };
  for (const Case& c : cases) {
    // The trace shows the expected text rather than the input, whose raw control characters would
    // act on the terminal that runs the test.
    SCOPED_TRACE(c.text);
    const ShownText shown = shown_text(c.bytes);
    EXPECT_EQ(shown.text, c.text);
    EXPECT_EQ(shown.columns, c.columns);
    // Measuring the result afresh must agree with the width that was counted while escaping.
    EXPECT_EQ(display_width(shown.text), c.columns);
  }
}

// The ellipsis takes one column of the limit, and only text that is too wide gets one.
TEST(ShownText, TruncatesByColumnsWithAnEllipsis) {
  struct Case {
    std::string text;
    std::size_t columns;
    std::string shown;
    std::size_t shown_columns;
  };
  // 中文字 is 6 columns wide. Within 4, 中 and the ellipsis make 3, and adding 文 would make 5, so one
  // column stays unused. A combining accent stays with its letter, and a limit of 0 leaves no room
  // even for the ellipsis.
  const Case cases[] = {
      {"PÉCRESSE Valérie", 16, "PÉCRESSE Valérie", 16},
      {"PÉCRESSE Valérie", 10, "PÉCRESSE …", 10},
      {"中文字", 4, "中…", 3},  // the second wide character would straddle the limit
      {"中文字", 5, "中文…", 5},
      {"e\u0301e\u0301e\u0301", 2, "e\u0301…", 2},
      {"abc", 1, "…", 1},
      {"abc", 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.columns));
    const ShownText cut = truncated(shown_text(c.text), c.columns);
    EXPECT_EQ(cut.text, c.shown);
    EXPECT_EQ(cut.columns, c.shown_columns);
  }
}

// The input is far longer than the limit, with one column per byte, so the cut is easy to work
// out: 19 letters and the ellipsis fill the 20 columns exactly.
TEST(ShownText, ALongNameIsCutToItsColumns) {
  const std::string name(2048, 'N');
  const ShownText cut = truncated(shown_text(name), 20);
  EXPECT_EQ(cut.text, std::string(19, 'N') + "…");
  EXPECT_EQ(cut.columns, 20u);
}

}  // namespace
}  // namespace kestrand::client
