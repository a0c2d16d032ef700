// SPDX-License-Identifier: GPL-3.0-or-later
// The full-screen view of `kestrandctl watch` on a terminal: the chart drawn over the whole
// alternate screen under a status line, redrawn in place, never scrolling the screen (the rows of
// the chart scroll within it, by the keys read here). Pure: the terminal's modes are
// watch_screen's.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/followed_table.h"
#include "ctl/chart.h"
#include "ctl/terminal.h"

namespace kestrand::ctl {

/// Switches to the alternate screen, hides the cursor and stops lines from wrapping.
inline constexpr std::string_view kEnterFullScreen = "\x1b[?1049h\x1b[?25l\x1b[?7l";
/// Undoes kEnterFullScreen: the screen, cursor and wrapping the person had before.
inline constexpr std::string_view kLeaveFullScreen = "\x1b[H\x1b[2J\x1b[?7h\x1b[?25h\x1b[?1049l";

/// The first line of the view: `before`, then `mark` in reverse video (the key fact: "OLD
/// table"), then `after`; plain when `mark` is empty.
struct StatusLine {
  std::string before;
  std::string mark = {};
  std::string after = {};
};

/// The status line of the view of `table` at `now`, in the person's language: when the table was
/// read; why there is none (with `owner_is_new`, kestrand has just started); or, first as the
/// mark, that it is old ("OLD table"), since when and why.
StatusLine watch_status_line(const client::FollowedTable& table, bool owner_is_new,
                             std::time_t now);

/// The chart's style in a frame of `size` with a notice line or not: the rows left under the
/// status line, the keys that scroll in the "… N more" line.
ChartStyle watch_chart_style(TerminalSize size, bool notice, bool colour, std::size_t top,
                             std::size_t skip);

/// The bytes that draw one frame over a screen of `size`: the cursor home, `status` on the first
/// line (with "q quits" at its right end when there is room), the chart of `entries` (nullopt: no
/// table to show, nothing under the status) drawn in watch_chart_style (at most `top` of them,
/// the first `skip` scrolled off, cut to the rows left: "… N more"), `notice` on the last line
/// when not empty; every line erased to its end, everything below the last erased. At most
/// size.rows lines and no line end after the last, so the screen never scrolls. `status` and
/// `notice` pass through shown_text and are cut to the width, `status` after its mark first.
std::string draw_watch_frame(std::optional<std::span<const ChartEntry>> entries,
                             const StatusLine& status, std::string_view notice, TerminalSize size,
                             bool colour, std::size_t top = kAll, std::size_t skip = 0);

/// The keys of the view: q quits; the others scroll its rows.
enum class ViewKey { quit, up, down, page_up, page_down, home, end };

/// The keys in what was typed: q and Q; the arrows up and down, Page Up, Page Down, Home and End
/// as a terminal sends them (in both cursor modes); k, j, b, space, g and G as less reads them.
/// Anything else is passed over, a byte at a time.
std::vector<ViewKey> view_keys(std::string_view typed);

/// The rows scrolled off after `key`, from `skip` with `page` rows of candidates in view: one
/// row, a page, the first row or the last (draw_watch_frame stops at the last); `quit` scrolls
/// nothing.
std::size_t scrolled(std::size_t skip, std::size_t page, ViewKey key);

}  // namespace kestrand::ctl
