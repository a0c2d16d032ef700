// The table of counts drawn for a person on a terminal: one horizontal bar per candidate, scaled
// to the terminal's width, with the line of the 500 sponsorships a candidacy needs. Names pass
// through terminal_text, so the lines hold no control character but our own colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "counts/counts_map.h"

namespace kestrand::ctl {

struct ChartEntry {
  std::string_view candidate;
  std::uint32_t count;
  std::optional<std::int64_t> change;  // since the previous table; nullopt when there is none
};

struct ChartStyle {
  std::size_t columns = 80;  // the terminal's width
  bool colour = false;  // SGR colours: bars of candidates at or over 500 green, the line yellow
  std::size_t max_rows = static_cast<std::size_t>(-1);  // candidates shown at most
};

/// The entries of `now` in table order; with `before`, each with its change since that table (a
/// candidate absent from it counts as 0 there). The views point into `now`.
std::vector<ChartEntry> chart_entries(const CountsMap& now, const CountsMap* before = nullptr);

/// The chart's lines, without line ends, for `entries` in the order given (table order):
/// - a heading whose bar area marks the 500 line (┊) and labels it;
/// - per entry: rank, candidate (cut with "…" to fit), ✓ when the count is at least 500, the
///   count, the change ("+12", "-3", blank for none) when any entry has one, and the bar, in
///   eighths of a column, where every column stands for the same number of sponsorships, 500
///   ends exactly at the line, a count under 500 never reaches it, and a count above 0 shows at
///   least one eighth. The line shows in every row whose bar stops short of it;
/// - "… N more" when `max_rows` left entries out;
/// - a summary: how many candidates have 500 or more, out of how many.
/// Each line takes at most columns - 1 columns (the last one stays free, so nothing wraps) once
/// the terminal is wide enough for a rank, a count and a few columns of name and bar.
/// With no entries: one line saying the table is empty.
std::vector<std::string> chart_lines(std::span<const ChartEntry> entries, const ChartStyle& style);

}  // namespace kestrand::ctl
