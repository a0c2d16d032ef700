// SPDX-License-Identifier: GPL-3.0-or-later
// The table of counts drawn for a person on a terminal: one horizontal bar per candidate, scaled
// to the terminal's width, with the line of the 500 sponsorships a candidacy needs. Names pass
// through shown_text, so the lines hold no control character but our own colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/number_text.h"
#include "client/ranking.h"
#include "ctl/table.h"

namespace kestrand::ctl {

/// A candidate as the chart draws it (client::table_rows gives them in the order to draw).
using ChartEntry = client::TableRow;

/// What the "… N more" line says shows the candidates left out: the option of `counts`, or the
/// keys that scroll a watch.
enum class MoreHint { top_option, scroll_keys };

struct ChartStyle {
  std::size_t columns = 80;  // the terminal's width
  bool colour = false;      // SGR colours: bars of candidates at or over 500 green, the line yellow
  std::size_t top = kAll;   // candidates shown at most
  std::size_t room = kAll;  // lines for the candidates and the "… N more" line together
  std::size_t skip = 0;     // candidates scrolled off above the first row shown (at most as many
                            // as leave the rows full)
  MoreHint more = MoreHint::top_option;
  client::DigitGrouping grouping = client::digit_grouping();  // how counts are written
};

/// The chart's lines, without line ends, for `entries` in the order given:
/// - a heading whose bar area marks the 500 line (┊) and labels it;
/// - per entry: rank, candidate (cut with "…" to fit), ✓ when the count is at least 500, the
///   count ("2 636": digits grouped as `grouping` says), the bar, and at the right end the change
///   ("+12", "−3" with the typographic minus, blank for none or 0), in
///   eighths of a column, where every column stands for the same number of sponsorships, 500
///   ends exactly at the line, and a count above 0 shows at least one eighth; a count under 500
///   stops short of the line, which is drawn after it (and after no bar that reached 500);
/// - when `top` or `room` left entries out, a line that says how many and how to see them: "… N
///   more: kestrandctl counts --top TOTAL", or for a watch the keys that scroll ("… N more: ↓
///   scrolls", "… N more, M above: ↑ ↓ scroll", "… M above: ↑ scrolls");
/// - a summary: how many candidates have 500 or more, out of how many.
/// The columns are the same with or without changes, and wherever the rows are scrolled to (the
/// names have the room of the first rows'), so that a watch's redraw and `counts` at one width
/// put the line in one place. The name has the room it needs before the bar has any:
/// at widths too narrow for both, the bar goes (the heading then has no line), then the name is
/// cut. Each line takes at most columns - 1 columns (the last one stays free, so nothing wraps)
/// once the terminal is wide enough for a rank, a count and a change.
/// Within `room`, all entries show when the "… N more" line would take the room of the last one.
/// With no entries: one line saying the table is empty.
std::vector<std::string> chart_lines(std::span<const ChartEntry> entries, const ChartStyle& style);

/// The rows of candidates that chart_lines draws for `entries` candidates in `style`, so that a
/// watch knows how far its rows can scroll (at most `entries` - those rows, within `top`).
std::size_t chart_rows(std::size_t entries, const ChartStyle& style);

}  // namespace kestrand::ctl
