#include "ctl/chart.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "ctl/terminal_text.h"

namespace kestrand::ctl {
namespace {

constexpr std::string_view kLineGlyph = "┊";

std::vector<std::string> draw(const std::vector<ChartEntry>& entries, std::size_t columns,
                              bool colour = false, std::size_t max_rows = -1) {
  return chart_lines(entries, {columns, colour, max_rows});
}

// Columns before `glyph` in `line`; npos when it is not there.
std::size_t column_of(const std::string& line, std::string_view glyph) {
  const std::size_t at = line.find(glyph);
  return at == std::string::npos ? at : display_width(line.substr(0, at));
}

// Eighths of a column that the bar of a row fills.
std::size_t bar_eighths(const std::string& row) {
  const std::string_view blocks[] = {"▏", "▎", "▍", "▌", "▋", "▊", "▉", "█"};
  std::size_t eighths = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t at = row.find(blocks[i]); at != std::string::npos;
         at = row.find(blocks[i], at + 1))
      eighths += i + 1;
  }
  return eighths;
}

std::string strip_colours(const std::string& text) {
  return std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), "");
}

TEST(Chart, DrawsRankNameMarkCountAndBarAt40Columns) {
  const std::vector<ChartEntry> entries = {
      {"PÉCRESSE Valérie", 2636, {}}, {"ASSELINEAU François", 293, {}}, {"LAM Yaya", 1, {}}};
  // 10 columns of bar; the line at column 1 of it, so one column is 500 sponsorships.
  const std::vector<std::string> expected = {
      "#  CANDIDATE                  ┊ 500", "1  PÉCRESSE Valérie   ✓ 2636 █████▎",
      "2  ASSELINEAU Franço…    293 ▋┊",     "3  LAM Yaya                1 ▏┊",
      "✓ 500 or more: 1 of 3 candidates",
  };
  EXPECT_EQ(draw(entries, 40), expected);
}

TEST(Chart, TheLineStandsAt500InEveryRowAndEveryWidth) {
  const std::vector<std::vector<ChartEntry>> tables = {
      {{"A", 2636, {}}, {"B", 501, {}}, {"C", 500, {}}, {"D", 499, {}}, {"E", 1, {}}},
      {{"under the line", 499, {}}, {"far under", 12, {}}},
      {{"just there", 500, {}}, {"X", 250, {}}},
      {{"huge", 4'000'000'000u, {}}, {"Y", 500, {}}, {"Z", 499, {}}},
  };
  for (const auto& entries : tables) {
    for (const std::size_t columns : {40u, 57u, 80u, 120u, 200u}) {
      SCOPED_TRACE(std::string(entries.front().candidate) + " at " + std::to_string(columns));
      const auto lines = draw(entries, columns);
      ASSERT_EQ(lines.size(), entries.size() + 2);
      const std::size_t line_column = column_of(lines.front(), kLineGlyph);
      ASSERT_NE(line_column, std::string::npos);
      const std::size_t bar_start = column_of(lines[1], "\xe2\x96");  // the first block
      const std::size_t line_eighths = (line_column - bar_start) * 8;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& row = lines[i + 1];
        const std::uint32_t count = entries[i].count;
        EXPECT_LE(display_width(row), columns - 1) << row;
        EXPECT_EQ(row.find("✓") != std::string::npos, count >= 500) << row;
        const std::size_t eighths = bar_eighths(row);
        if (count < 500) {
          EXPECT_LE(eighths, line_eighths) << row;
          EXPECT_EQ(column_of(row, kLineGlyph), line_column) << row;
        } else {
          EXPECT_GE(eighths, line_eighths) << row;
        }
        if (count == 500) {
          EXPECT_EQ(eighths, line_eighths) << row;
        }
      }
    }
  }
}

TEST(Chart, BarsGrowWithTheCountAndTheLargestFillsMostOfTheWidth) {
  const std::vector<ChartEntry> entries = {{"A", 2636, {}}, {"B", 2098, {}}, {"C", 906, {}},
                                           {"D", 293, {}},  {"E", 2, {}},    {"F", 1, {}}};
  const auto lines = draw(entries, 80);
  for (std::size_t i = 2; i <= entries.size(); ++i)
    EXPECT_LE(bar_eighths(lines[i]), bar_eighths(lines[i - 1]));
  EXPECT_EQ(bar_eighths(lines[6]), 1u);  // a count above 0 always shows
  // The bar area runs from after the count to the last column but one.
  const std::size_t area = 80 - 1 - display_width(lines[1].substr(0, lines[1].find("█")));
  EXPECT_GT(bar_eighths(lines[1]), area * 8 * 8 / 10);
}

TEST(Chart, ColoursOnlyWithSgrAndOtherwiseDrawsTheSame) {
  const std::vector<ChartEntry> entries = {{"A", 600, {5}}, {"B", 20, {-3}}};
  const auto plain = draw(entries, 60, false);
  const auto coloured = draw(entries, 60, true);
  ASSERT_EQ(plain.size(), coloured.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(plain[i].find('\x1b'), std::string::npos);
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
    const std::size_t count_column = column_of(lines[1], "700") + 3;
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
      EXPECT_EQ(line.find("\u202E"), std::string::npos) << line;
      EXPECT_EQ(line.find('\xff'), std::string::npos) << line;
      EXPECT_LE(display_width(line), columns - 1) << line;
    }
    EXPECT_NE(lines[1].find("\\x1b[2J"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("abc\\u{202e}def"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("L…"), std::string::npos) << lines[3];
    // The empty name leaves its row aligned: the counts end in the same column.
    EXPECT_EQ(column_of(lines[4], "100") + 3, count_column) << lines[4];
    EXPECT_EQ(lines[4].substr(0, 3), "4  ");
    EXPECT_EQ(column_of(lines[3], "200") + 3, count_column) << lines[3];
  }
}

TEST(Chart, ShowsChangesWhenThereAreAny) {
  const std::vector<ChartEntry> entries = {
      {"A", 612, {12}}, {"B", 97, {-3}}, {"C", 50, {0}}, {"D", 5, {5}}};
  const auto lines = draw(entries, 60);
  EXPECT_NE(lines[1].find("612 +12 "), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(" 97  -3 "), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find(" 50     "), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find("  5  +5 "), std::string::npos) << lines[4];
  // Without a previous table there is no column for changes.
  const auto first = draw({{"A", 612, {}}, {"B", 97, {}}}, 60);
  EXPECT_NE(first[1].find("612 █"), std::string::npos) << first[1];
}

TEST(Chart, CutsToMaxRowsAndSaysHowManyMore) {
  const std::vector<ChartEntry> entries = {
      {"A", 900, {}}, {"B", 800, {}}, {"C", 700, {}}, {"D", 10, {}}, {"E", 1, {}}};
  const auto lines = draw(entries, 60, false, 2);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "… 3 more");
  EXPECT_EQ(lines[4], "✓ 500 or more: 3 of 5 candidates");
}

TEST(Chart, AnEmptyTableIsOneLine) {
  EXPECT_EQ(draw({}, 80), std::vector<std::string>{"No sponsorships in the table yet."});
}

TEST(ChartEntries, RanksTheTableAndTakesChangesFromThePreviousOne) {
  CountsMap before;
  before["A"] = 490;
  before["B"] = 20;
  before["gone"] = 4;
  CountsMap now;
  now["A"] = 502;
  now["B"] = 20;
  now["new"] = 20;
  const auto entries = chart_entries(now, &before);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].candidate, "A");
  EXPECT_EQ(entries[0].change, 12);
  EXPECT_EQ(entries[1].candidate, "B");
  EXPECT_EQ(entries[1].change, 0);
  EXPECT_EQ(entries[2].candidate, "new");
  EXPECT_EQ(entries[2].change, 20);
  EXPECT_FALSE(chart_entries(now)[0].change.has_value());
}

}  // namespace
}  // namespace kestrand::ctl
