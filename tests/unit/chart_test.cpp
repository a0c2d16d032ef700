// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/chart.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "client/shown_text.h"

namespace kestrand::ctl {
namespace {

// Checks the text chart of sponsorship counts as whole lines, the way a terminal would show them.
// Many tests go through draw(), which sets only width and colour; those about cutting, scrolling
// and digit grouping hand chart_lines a fuller style. A table with entries gives a heading, the
// rows shown, sometimes a line about the rest, and a summary, so index 0 is the heading and index
// i the i-th row shown. Positions are compared in display columns and bars in eighths of a column,
// because byte offsets mean little in text full of accents and block glyphs.
constexpr std::string_view kLineGlyph = "┊";

// Top, room, skip, the hint and the digit grouping keep the defaults of the style, so a test that
// needs one of them has to call chart_lines itself.
std::vector<std::string> draw(const std::vector<ChartEntry>& entries, std::size_t columns,
                              bool colour = false) {
  return chart_lines(entries, {columns, colour});
}

// Columns before `glyph` in `line`; npos when it is not there.
std::size_t column_of(const std::string& line, std::string_view glyph) {
  // find() gives a byte offset, and display_width turns the bytes before it into columns: "É" is
  // two bytes but one column. A missing glyph returns early, since substr with npos would measure
  // the whole line.
  const std::size_t at = line.find(glyph);
  return at == std::string::npos ? at : client::display_width(line.substr(0, at));
}

// Eighths of a column that the bar of a row fills.
std::size_t bar_eighths(const std::string& row) {
  // The order of this array gives the value: the glyph at index i fills i + 1 eighths, so "██▍"
  // adds up to 8 + 8 + 3 = 19.
  const std::string_view blocks[] = {"▏", "▎", "▍", "▌", "▋", "▊", "▉", "█"};
  std::size_t eighths = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    // Going on one byte after a match is enough: in valid UTF-8 a whole glyph cannot match from
    // the middle of another.
    for (std::size_t at = row.find(blocks[i]); at != std::string::npos;
         at = row.find(blocks[i], at + 1))
      eighths += i + 1;
  }
  return eighths;
}

std::string strip_colours(const std::string& text) {
  // Only sequences that end in "m" are removed. An escape that moves the cursor or clears the
  // screen would stay in the text, which is what lets the colour test notice it.
  return std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), "");
}

// At 125 sponsorships a column, 2636 is 21.09 columns, drawn as 21 full blocks and one eighth, and
// 293 is 2.34, drawn as two blocks and three eighths. A count of 1 is far less than an eighth and
// still gets the thinnest bar. The first row shows no line because its bar runs past column 4.
TEST(Chart, DrawsRankNameMarkCountAndBar) {
  const std::vector<ChartEntry> entries = {
      {"PÉCRESSE Valérie", 2636, {}}, {"ASSELINEAU François", 293, {}}, {"LAM Yaya", 1, {}}};
  // 26 columns of bar and 5 for the changes, which this table has none of; the line at column 4
  // of the bar area, so one column is 125 sponsorships.
  const std::vector<std::string> expected = {
      "#  CANDIDATE                      ┊ 500",
      "1  PÉCRESSE Valérie    ✓ 2636 █████████████████████▏",
      "2  ASSELINEAU François    293 ██▍ ┊",
      "3  LAM Yaya                 1 ▏   ┊",
      "✓ 500 or more: 1 of 3 candidates",
  };
  EXPECT_EQ(draw(entries, 60), expected);
}

// Width is given up in a fixed order: the bar and its line first, then the names, while rank, mark
// and count stay whole. At 20 columns a name has three columns, the last of them for the ellipsis,
// and the heading is cut the same way.
TEST(Chart, TheBarGoesBeforeTheNameDoes) {
  const std::vector<ChartEntry> entries = {
      {"PÉCRESSE Valérie", 2636, {}}, {"ASSELINEAU François", 293, {}}, {"LAM Yaya", 1, {}}};
  // At 40 columns the names keep their room and the bar has none left: no bar, no line.
  EXPECT_EQ(draw(entries, 40), (std::vector<std::string>{
                                   "#  CANDIDATE",
                                   "1  PÉCRESSE Valérie    ✓ 2636",
                                   "2  ASSELINEAU François    293",
                                   "3  LAM Yaya                 1",
                                   "✓ 500 or more: 1 of 3 candidates",
                               }));
  // At 20 the names are cut, and the summary takes its short form.
  EXPECT_EQ(draw(entries, 20), (std::vector<std::string>{
                                   "#  CA…",
                                   "1  PÉ… ✓ 2636",
                                   "2  AS…    293",
                                   "3  LA…      1",
                                   "✓ 500+: 1 of 3",
                               }));
}

// The line stands 14 columns, or 112 eighths, into the bar area. 499 comes to 499 * 112 / 500 =
// 111.8 eighths but is drawn as 111: rounded up to 112 it would look like 500 and hide the line.
// 500 fills the 14 columns exactly, and 503 goes one eighth beyond.
TEST(Chart, TheLineIsDrawnOnlyAfterBarsThatStopShortOfIt) {
  const std::vector<ChartEntry> entries = {
      {"A", 503, {}}, {"B", 500, {}}, {"C", 499, {}}, {"D", 1, {}}};
  EXPECT_EQ(draw(entries, 40), (std::vector<std::string>{
                                   "#  CANDIDATE                     ┊",
                                   "1  A         ✓ 503 ██████████████▏",
                                   "2  B         ✓ 500 ██████████████",
                                   "3  C           499 █████████████▉┊",
                                   "4  D             1 ▏             ┊",
                                   "✓ 500 or more: 2 of 4 candidates",
                               }));
}

// Room for the changes is kept even when there are none, so a chart redrawn with its first changes
// does not shift. The two tables have the same names and counts to show just that.
TEST(Chart, ChangesTakeTheirOwnColumnAndMoveNothingElse) {
  const std::vector<ChartEntry> first = {{"A", 612, {}}, {"B", 97, {}}, {"C", 50, {}}};
  const std::vector<ChartEntry> then = {{"A", 612, {12}}, {"B", 97, {-3}}, {"C", 50, {0}}};
  for (const std::size_t columns : {40u, 60u, 80u, 120u}) {
    SCOPED_TRACE(columns);
    const auto before = draw(first, columns);
    const auto after = draw(then, columns);
    ASSERT_EQ(before.size(), after.size());
    EXPECT_EQ(before.front(), after.front());  // the heading, and the line in it
    for (std::size_t i = 1; i < before.size(); ++i) {
      // The old row has to be a prefix of the new one: a change may only be appended, after blanks
      // if needed.
      EXPECT_TRUE(after[i].starts_with(before[i])) << after[i];
      // The last column of the terminal stays free, hence columns - 1.
      EXPECT_LE(client::display_width(after[i]), columns - 1) << after[i];
    }
    EXPECT_TRUE(after[1].ends_with(" +12")) << after[1];
    // Two blanks here and one before "+12": the changes are aligned on the right, and "−3" is one
    // column shorter.
    EXPECT_TRUE(after[2].ends_with("  \u22123")) << after[2];  // the typographic minus
    EXPECT_EQ(after[3], before[3]);                            // no change shows nothing
    // The changes stand in one column, at the right.
    EXPECT_EQ(client::display_width(after[1]), client::display_width(after[2]));
  }
}

TEST(Chart, BarsGrowWithTheCountAndTheLargestFillsMostOfTheWidth) {
  const std::vector<ChartEntry> entries = {{"A", 2636, {}}, {"B", 2098, {}}, {"C", 906, {}},
                                           {"D", 293, {}},  {"E", 2, {}},    {"F", 1, {}}};
  const auto lines = draw(entries, 80);
  // Rows start at index 1, so the first pair compared is ranks 2 and 1. Equal lengths are allowed,
  // as counts of 2 and 1 may both come down to a single eighth.
  for (std::size_t i = 2; i <= entries.size(); ++i)
    EXPECT_LE(bar_eighths(lines[i]), bar_eighths(lines[i - 1]));
  EXPECT_EQ(bar_eighths(lines[6]), 1u);  // a count above 0 always shows
  // The bar area runs from after the count to the column of changes (a blank and 5 columns).
  const std::size_t area =
      80 - 1 - 6 - client::display_width(lines[1].substr(0, lines[1].find("█")));
  // This is eight tenths of the area, in eighths. With 20 columns before the bar the area is 53
  // columns, so the bar must fill more than 53 * 64 / 10 = 339 of 424 eighths.
  EXPECT_GT(bar_eighths(lines[1]), area * 8 * 8 / 10);
}

TEST(Chart, ColoursOnlyWithSgrAndOtherwiseDrawsTheSame) {
  const std::vector<ChartEntry> entries = {{"A", 600, {5}}, {"B", 20, {-3}}};
  const auto plain = draw(entries, 60, false);
  const auto coloured = draw(entries, 60, true);
  ASSERT_EQ(plain.size(), coloured.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(plain[i].find('\x1b'), std::string::npos);
    // Colour may add escapes but no visible character, so without them both drawings are equal
    // byte for byte.
    EXPECT_EQ(strip_colours(coloured[i]), plain[i]);
    EXPECT_EQ(strip_colours(coloured[i]).find('\x1b'), std::string::npos);
  }
  EXPECT_NE(coloured[1].find("\x1b[32m█"), std::string::npos) << coloured[1];  // at 500 or more
  EXPECT_EQ(coloured[2].find("\x1b[32m█"), std::string::npos) << coloured[2];  // under 500
}

TEST(Chart, HostileNamesCannotReachTheTerminal) {
  const std::string long_name(2048, 'L');
  const std::vector<ChartEntry> entries = {{"\x1b[2J\x1b[31mred", 700, {}},
                                           {"abc\u202Edef", 300, {}},
                                           {long_name, 200, {}},
                                           {"", 100, {}},
                                           {"\xff\xfe bad", 50, {}}};
  for (const std::size_t columns : {40u, 120u}) {
    const auto lines = draw(entries, columns);
    // This is the column just after the count, found in the first row. The other rows are measured
    // against it, so names that are escaped, cut or empty must all be padded to the same width.
    const std::size_t count_column = column_of(lines[1], "700") + 3;
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
      EXPECT_EQ(line.find("\u202E"), std::string::npos) << line;
      EXPECT_EQ(line.find('\xff'), std::string::npos) << line;
      EXPECT_LE(client::display_width(line), columns - 1) << line;
    }
    // The escape is shown as the characters of its code, backslash included, so a reader still
    // sees what the name holds.
    EXPECT_NE(lines[1].find("\\x1b[2J"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("abc\\u{202e}def"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("L…"), std::string::npos) << lines[3];
    // The empty name leaves its row aligned: the counts end in the same column.
    EXPECT_EQ(column_of(lines[4], "100") + 3, count_column) << lines[4];
    EXPECT_EQ(lines[4].substr(0, 3), "4  ");
    EXPECT_EQ(column_of(lines[3], "200") + 3, count_column) << lines[3];
  }
}

// The room covers the rows and the "more" line, but not the heading or the summary. With 5
// candidates, a room of 5 shows them all, while a room of 4 shows 3 rows and "2 more", as that
// line takes a place itself. When top and room both limit, the smaller result wins: top 2 in a
// room of 2 leaves one row.
TEST(Chart, CutsToTheRoomOrTheTopAndSaysHowManyMoreAndHowToSeeThem) {
  const std::vector<ChartEntry> entries = {
      {"A", 900, {}}, {"B", 800, {}}, {"C", 700, {}}, {"D", 10, {}}, {"E", 1, {}}};
  struct Case {
    std::size_t top, room, columns;
    std::size_t rows;  // candidates shown
    const char* more;  // the line after them, "" for none
  };
  const Case cases[] = {
      {kAll, 3, 60, 2, "… 3 more: kestrandctl counts --top 5"},
      {kAll, 5, 60, 5, ""},  // all fit: no line for "more"
      {kAll, 4, 60, 3, "… 2 more: kestrandctl counts --top 5"},
      {2, kAll, 60, 2, "… 3 more: kestrandctl counts --top 5"},
      {2, 2, 60, 1, "… 4 more: kestrandctl counts --top 5"},
      {kAll, 1, 60, 0, "… 5 more: kestrandctl counts --top 5"},
      {kAll, 3, 20, 2, "… 3 more"},  // the hint does not fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.top) + " " + std::to_string(c.room) + " " +
                 std::to_string(c.columns));
    const auto lines = chart_lines(entries, {c.columns, false, c.top, c.room});
    const bool more = *c.more != '\0';
    ASSERT_EQ(lines.size(), 1 + c.rows + (more ? 1 : 0) + 1);
    if (more) {
      EXPECT_EQ(lines[1 + c.rows], c.more);
    }
    // The summary counts the whole table, not the rows shown: it says 3 of 5 even when no row
    // fits.
    EXPECT_EQ(lines.back(), c.columns < 40 ? "✓ 500+: 3 of 5" : "✓ 500 or more: 3 of 5 candidates");
  }
}

TEST(Chart, CountsAndChangesAreWrittenAsTheLocaleGroupsDigits) {
  const std::vector<ChartEntry> entries = {{"A", 2636, {1200}}, {"B", 98, {-1500}}};
  ChartStyle french{60};
  // The second string holds group sizes as bytes, so "\3" is one group size of three and not the
  // digit 3.
  french.grouping = {"\u202F", "\3"};
  const auto lines = chart_lines(entries, french);
  EXPECT_TRUE(lines[1].starts_with("1  A         ✓ 2\u202F636 ")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with(" +1\u202F200")) << lines[1];
  // The blanks before 98 fit the grouped width of the other count, five columns for "2 636" with
  // its separator, and the two columns of the mark.
  EXPECT_TRUE(lines[2].starts_with("2  B              98 ")) << lines[2];
  EXPECT_TRUE(lines[2].ends_with(" \u22121\u202F500")) << lines[2];
  for (const std::string& line : lines) EXPECT_LE(client::display_width(line), 59u) << line;
}

TEST(Chart, AWatchScrollsWithTheLayoutUnmovedAndSaysWhichKeysShowTheRest) {
  std::vector<ChartEntry> entries;
  const std::string names[] = {"A", "B", "C", "D", "E", "A VERY LONG NAME INDEED"};
  for (std::uint32_t i = 0; i < 6; ++i) entries.push_back({names[i], 900 - 100 * i, {}});
  struct Case {
    std::size_t skip;
    const char* first_row;  // its rank
    const char* more;
  };
  // A room of 4 gives three rows and the hint. Skipping 1 of 6 shows ranks 2 to 4, which leaves 2
  // below and 1 above. The furthest useful skip is 6 - 3 = 3, so 9 is treated as 3.
  const Case cases[] = {
      {0, "1", "… 3 more: ↓ scrolls"},
      {1, "2", "… 2 more, 1 above: ↑ ↓ scroll"},
      {3, "4", "… 3 above: ↑ scrolls"},
      {9, "4", "… 3 above: ↑ scrolls"},  // never past the last row
  };
  std::size_t line_column = std::string::npos;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skip);
    ChartStyle style{60};
    style.room = 4;
    style.skip = c.skip;
    style.more = MoreHint::scroll_keys;
    const auto lines = chart_lines(entries, style);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(lines[1].starts_with(std::string(c.first_row) + "  ")) << lines[1];
    EXPECT_EQ(lines[4], c.more);
    // The names keep the room of the first screen's, so the line does not move.
    if (line_column == std::string::npos) line_column = column_of(lines[0], kLineGlyph);
    EXPECT_EQ(column_of(lines[0], kLineGlyph), line_column);
  }
}

TEST(Chart, AnEmptyTableIsOneLine) {
  // With no entries there is neither a heading nor a summary, only this sentence.
  EXPECT_EQ(draw({}, 80), std::vector<std::string>{"No sponsorships in the table yet."});
}

}  // namespace
}  // namespace kestrand::ctl
