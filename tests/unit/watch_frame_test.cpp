// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/watch_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/shown_text.h"

namespace kestrand::ctl {
namespace {

// The lines a frame draws, without the cursor and erase sequences around them.
std::vector<std::string> frame_lines(const std::string& frame) {
  // Each frame starts by sending the cursor home and ends by erasing the rest of its last line and
  // everything below, so it overwrites the previous frame without clearing the screen first.
  EXPECT_TRUE(frame.starts_with("\x1b[H")) << frame;
  EXPECT_TRUE(frame.ends_with("\x1b[K\x1b[J")) << frame;
  // Takes off the 3 bytes of the home sequence and the 3 of the final erase-below. The last line's
  // own erase sequence stays on and is cut off after the loop.
  std::string body = frame.substr(3, frame.size() - 6);
  std::vector<std::string> lines;
  // The separator is 5 bytes long: three for the erase, then CR and LF. The last line has no line
  // break, which on the bottom row would scroll the screen.
  for (std::size_t at; (at = body.find("\x1b[K\r\n")) != std::string::npos;) {
    lines.push_back(body.substr(0, at));
    body.erase(0, at + 5);
  }
  lines.push_back(body.substr(0, body.size() - 3));
  return lines;
}

TEST(WatchFrame, FillsTheScreenWithoutEverScrollingIt) {
  std::vector<std::string> names;
  for (int i = 0; i < 64; ++i) names.push_back("candidate " + std::to_string(i));
  std::vector<ChartEntry> entries;
  for (int i = 0; i < 64; ++i)
    entries.push_back({names[i], static_cast<std::uint32_t>(900 - i), {}});

  struct Case {
    std::size_t entries, columns, rows;
    const char* notice;
    std::size_t candidate_rows;  // then "… N more" when some are left out
  };
  // Three rows go to the status, heading and summary. On 24 rows, 21 entries just fit; with 22 the
  // "more" line needs a row too, so 20 are shown and 2 are counted there. On 10 rows with a
  // notice, 10 - 3 - 1 - 1 leaves 5.
  const Case cases[] = {
      {64, 80, 24, "", 20}, {64, 40, 24, "", 20}, {64, 120, 10, "warning", 5},
      {3, 80, 24, "", 3},   {21, 80, 24, "", 21}, {22, 80, 24, "", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entries) + " in " + std::to_string(c.columns) + "x" +
                 std::to_string(c.rows));
    const std::span<const ChartEntry> shown(entries.data(), c.entries);
    const auto lines = frame_lines(draw_watch_frame(shown, {"Updated 2022-03-07 10:00:00"},
                                                    c.notice, {c.columns, c.rows}, false));
    EXPECT_LE(lines.size(), c.rows);
    EXPECT_TRUE(lines.front().starts_with("Updated 2022-03-07 10:00:00")) << lines.front();
    if (c.columns > 38) {
      EXPECT_TRUE(lines.front().ends_with(" q quits")) << lines.front();
    }
    // The last column stays free. Width is measured in columns rather than bytes, since "…" takes
    // three bytes but one column.
    for (const std::string& line : lines)
      EXPECT_LE(client::display_width(line), c.columns - 1) << line;
    const bool cut = c.candidate_rows < c.entries;
    const std::size_t notice_rows = *c.notice ? 1 : 0;
    // status, heading, candidates, [… N more], summary, [notice]
    EXPECT_EQ(lines.size(), 3 + c.candidate_rows + (cut ? 1 : 0) + notice_rows);
    // The "more" line comes right after the candidates, whose rows start at index 2, below the
    // status and heading.
    if (cut) {
      // In a watch, the keys that show the rest.
      EXPECT_EQ(lines[2 + c.candidate_rows],
                "… " + std::to_string(c.entries - c.candidate_rows) + " more: ↓ scrolls");
    }
    if (*c.notice) {
      EXPECT_EQ(lines.back(), c.notice);
    }
  }
}

TEST(WatchFrame, StatusAndNoticeAreEscapedAndCut) {
  const std::vector<ChartEntry> entries = {{"A", 1, {}}};
  const auto lines = frame_lines(draw_watch_frame(
      entries, {"status"}, "no server: \x1b[2J" + std::string(100, 'x'), {40, 10}, false));
  // Escaping comes before cutting, so the width counts the escaped form: 18 columns of message, 20
  // of x and 1 for the ellipsis make 39, one less than the screen.
  EXPECT_EQ(lines.back(), "no server: \\x1b[2J" + std::string(20, 'x') + "…");
}

// The mark is set in reverse video, whose sequences take no columns. At 80 columns, 9 + 53 + 10
// blanks + 7 for the key hint make 79. At 30 the hint goes and the tail is cut, while the mark
// stays whole.
TEST(WatchFrame, TheMarkOfTheStatusStandsOutAndWhatFollowsItIsCutFirst) {
  const std::vector<ChartEntry> entries = {{"A", 1, {}}};
  const StatusLine old{"", "OLD table", ": kestrand left the bus at 17:58:39; read at 17:58:36"};
  EXPECT_EQ(frame_lines(draw_watch_frame(entries, old, "", {80, 10}, false)).front(),
            "\x1b[7mOLD table\x1b[27m: kestrand left the bus at 17:58:39; read at 17:58:36" +
                std::string(10, ' ') + "q quits");
  EXPECT_EQ(frame_lines(draw_watch_frame(entries, old, "", {30, 10}, false)).front(),
            "\x1b[7mOLD table\x1b[27m: kestrand left the…");
  // Too narrow for the mark: plain, cut.
  EXPECT_EQ(frame_lines(draw_watch_frame(entries, old, "", {8, 10}, false)).front(), "OLD ta…");
}

// No table differs from an empty one: heading and summary are left out as well. The padding puts
// the hint at the right edge: 12 + 20 + 7 = 39.
TEST(WatchFrame, WithoutATableOnlyTheStatusIsDrawn) {
  EXPECT_EQ(frame_lines(draw_watch_frame(std::nullopt, {"No table yet"}, "", {40, 10}, false)),
            std::vector<std::string>{"No table yet" + std::string(20, ' ') + "q quits"});
}

TEST(WatchFrame, KeysAreReadFromWhatATerminalSends) {
  using enum ViewKey;
  // In the case with unknown sequences, the bytes passed over, such as "[", "Z", "2" and "~",
  // stand for no key themselves. An escape sequence that breaks off yields nothing.
  const struct {
    std::string_view typed;
    std::vector<ViewKey> keys;
  } cases[] = {
      {"q", {quit}},
      {"Q", {quit}},
      // The arrows and paging keys in both cursor modes, and less's letters.
      {"\x1b[A\x1bOA\x1b[B\x1bOB", {up, up, down, down}},
      {"\x1b[5~\x1b[6~b ", {page_up, page_down, page_up, page_down}},
      {"\x1b[H\x1bOH\x1b[1~g\x1b[F\x1bOF\x1b[4~G", {home, home, home, home, end, end, end, end}},
      {"kj", {up, down}},
      // Anything else is passed over a byte at a time: what follows it is still read.
      {"x\x1b[Z\x1b[2~q", {quit}},
      {"\x1b", {}},
      {"\x1b[", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.typed)));
    EXPECT_EQ(view_keys(c.typed), c.keys);
  }
}

TEST(WatchFrame, KeysScrollTheRowsByOneAPageOrToAnEnd) {
  using enum ViewKey;
  // The page is 20 rows. Scrolling up stops at 0, where the unsigned subtraction 15 - 20 would
  // wrap to a huge number. A key that does not scroll, such as quit, leaves the position alone.
  const struct {
    std::size_t skip;
    ViewKey key;
    std::size_t scrolled;
  } cases[] = {
      {5, up, 4},       {0, up, 0},         {5, down, 6}, {25, page_up, 5}, {15, page_up, 0},
      {20, page_up, 0}, {5, page_down, 25}, {5, home, 0}, {5, quit, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.skip) + " " + std::to_string(static_cast<int>(c.key)));
    EXPECT_EQ(scrolled(c.skip, 20, c.key), c.scrolled);
  }
  // End scrolls past any table: the frame stops at its last row.
  EXPECT_GT(scrolled(0, 20, end), std::size_t{1} << 32);
}

}  // namespace
}  // namespace kestrand::ctl
