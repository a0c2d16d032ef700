// The full-screen view of `kestrandctl watch` on a terminal: the chart drawn over the whole
// alternate screen under a status line, redrawn in place, never scrolling the screen (the rows of
// the chart scroll within it).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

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

}  // namespace kestrand::ctl
