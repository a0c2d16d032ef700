#include "ctl/watch_frame.h"

#include <algorithm>
#include <vector>

#include "ctl/terminal_text.h"

namespace kestrand::ctl {
namespace {

constexpr std::string_view kCursorHome = "\x1b[H";
constexpr std::string_view kEraseLineEnd = "\x1b[K";
constexpr std::string_view kEraseBelow = "\x1b[J";
constexpr std::string_view kQuitHint = "Ctrl-C quits";

std::string fitted(std::string_view text, std::size_t columns) {
  return truncated(terminal_text(text), columns > 0 ? columns - 1 : 0).text;
}

}  // namespace

std::string draw_watch_frame(std::span<const ChartEntry> entries, std::string_view status,
                             std::string_view notice, TerminalSize size, bool colour) {
  // Rows besides the candidates: the status, the chart's heading and summary, the notice.
  const std::size_t other_rows = 3 + (notice.empty() ? 0 : 1);
  const std::size_t room = size.rows > other_rows ? size.rows - other_rows : 0;
  // When not all fit, one row says how many were left out.
  const std::size_t max_rows = entries.size() <= room ? room : (room > 0 ? room - 1 : 0);

  std::string first = fitted(status, size.columns);
  const std::size_t used = display_width(first);
  if (used + 2 + kQuitHint.size() < size.columns)
    first += std::string(size.columns - 1 - used - kQuitHint.size(), ' ') + std::string(kQuitHint);
  std::vector<std::string> lines = {std::move(first)};
  for (std::string& line : chart_lines(entries, {size.columns, colour, max_rows}))
    lines.push_back(std::move(line));
  if (!notice.empty()) lines.push_back(fitted(notice, size.columns));
  if (lines.size() > size.rows) lines.resize(std::max<std::size_t>(size.rows, 1));

  std::string out(kCursorHome);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) out += "\r\n";
    out += lines[i];
    out += kEraseLineEnd;
  }
  out += kEraseBelow;
  return out;
}

}  // namespace kestrand::ctl
