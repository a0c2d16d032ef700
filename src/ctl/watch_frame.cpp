#include "ctl/watch_frame.h"

#include <algorithm>
#include <vector>

#include "client/shown_text.h"
#include "ctl/messages.h"

namespace kestrand::ctl {
namespace {

constexpr std::string_view kCursorHome = "\x1b[H";
constexpr std::string_view kEraseLineEnd = "\x1b[K";
constexpr std::string_view kEraseBelow = "\x1b[J";

std::string fitted(std::string_view text, std::size_t columns) {
  return client::truncated(client::shown_text(text), columns > 0 ? columns - 1 : 0).text;
}

}  // namespace

std::string draw_watch_frame(std::span<const ChartEntry> entries, std::string_view status,
                             std::string_view notice, TerminalSize size, bool colour,
                             std::size_t top) {
  // Rows besides the candidates: the status, the chart's heading and summary, the notice.
  const std::size_t other_rows = 3 + (notice.empty() ? 0 : 1);
  const std::size_t room = size.rows > other_rows ? size.rows - other_rows : 0;

  std::string first = fitted(status, size.columns);
  const std::size_t used = client::display_width(first);
  const std::string quit_hint = tr("q quits");
  const std::size_t hint_width = client::display_width(quit_hint);
  if (used + 2 + hint_width < size.columns)
    first += std::string(size.columns - 1 - used - hint_width, ' ') + quit_hint;
  std::vector<std::string> lines = {std::move(first)};
  for (std::string& line : chart_lines(entries, {size.columns, colour, top, room}))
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
