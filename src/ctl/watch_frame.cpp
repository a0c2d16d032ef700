// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/watch_frame.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "client/shown_text.h"
#include "client/time_text.h"
#include "ctl/messages.h"

namespace kestrand::ctl {
namespace {

// Turns the state of the followed table into the bytes of one screen frame, and typed bytes into a
// scroll position; writing and reading are left to the caller. watch_status_line words the state,
// and draw_watch_frame fits that line to the width, sets the chart and notice under it and joins
// all with escape sequences. view_keys and scrolled work out the rows to skip, which the caller
// keeps and passes to the next frame.
constexpr std::string_view kCursorHome = "\x1b[H";
constexpr std::string_view kEraseLineEnd = "\x1b[K";
constexpr std::string_view kEraseBelow = "\x1b[J";
constexpr std::string_view kReverse = "\x1b[7m";
constexpr std::string_view kNotReverse = "\x1b[27m";

// Rows besides the candidates: the status, the chart's heading and summary.
constexpr std::size_t kOtherRows = 3;

// One column stays free: with wrapping off, the cursor rests on the last column once it is filled,
// and the kEraseLineEnd that follows would erase the character there.
std::string fitted(std::string_view text, std::size_t columns) {
  return client::truncated(client::shown_text(text), columns > 0 ? columns - 1 : 0).text;
}

// The status line within `columns` - 1 columns, and the columns it takes. The mark keeps its
// reverse video while it fits whole; what follows it is cut first.
std::pair<std::string, std::size_t> status_text(const StatusLine& status, std::size_t columns) {
  const std::size_t room = columns > 0 ? columns - 1 : 0;
  const client::ShownText before = client::shown_text(status.before);
  const client::ShownText mark = client::shown_text(status.mark);
  // A mark that does not fit whole loses its reverse video and is cut with the rest; this also
  // keeps the subtraction below from wrapping. At 80 columns, an empty `before` and a mark of 9
  // leave 79 - 9 = 70 for `after`.
  if (mark.columns == 0 || before.columns + mark.columns > room) {
    const std::string plain = fitted(status.before + status.mark + status.after, columns);
    return {plain, client::display_width(plain)};
  }
  const client::ShownText after =
      client::truncated(client::shown_text(status.after), room - before.columns - mark.columns);
  std::string text = before.text;
  text += kReverse;
  text += mark.text;
  text += kNotReverse;
  text += after.text;
  return {text, before.columns + mark.columns + after.columns};
}

}  // namespace

StatusLine watch_status_line(const client::FollowedTable& table, bool owner_is_new,
                             std::time_t now) {
  // A translation with {1} where the mark stands: split there.
  const auto marked = [](const std::string& text) {
    // The control byte stands where the translation has {1}, so each translation must keep {1}. In
    // English it comes first: `at` is 0 and `after` starts at the colon.
    const std::size_t at = text.find('\x01');
    return StatusLine{text.substr(0, at), tr("OLD table"), text.substr(at + 1)};
  };
  const auto& read_at = table.read_at();
  // The times are dereferenced unchecked: read_at must be set when live or back, or away with a
  // current table, and away_since or back_since in the state it belongs to.
  switch (table.presence()) {
    case client::Presence::live:
      return {fill(tr("Table read {1}"), {client::spoken_moment(*read_at, now)}), {}, {}};
    case client::Presence::waiting:
      return {owner_is_new ? tr("No table yet: kestrand has just started and is downloading the "
                                "feed")
                           : tr("No table yet: kestrand has not finished its first download of "
                                "the feed"),
              {},
              {}};
    case client::Presence::away:
      if (!table.current())
        return {fill(tr("No table: kestrand left the bus {1}"),
                     {client::spoken_moment(*table.away_since(), now)}),
                {},
                {}};
      return marked(fill(tr("{1}: kestrand left the bus {2}; read {3}"),
                         {"\x01", client::spoken_moment(*table.away_since(), now),
                          client::spoken_moment(*read_at, *table.away_since())}));
    case client::Presence::back:
      return marked(fill(tr("{1}: kestrand is back {2}, without a table yet; read {3}"),
                         {"\x01", client::spoken_moment(*table.back_since(), now),
                          client::spoken_moment(*read_at, *table.back_since())}));
  }
  return {};
}

ChartStyle watch_chart_style(TerminalSize size, bool notice, bool colour, std::size_t top,
                             std::size_t skip) {
  const std::size_t other_rows = kOtherRows + (notice ? 1 : 0);
  // With a notice, 24 rows leave 24 - 4 = 20; a screen of 4 rows or fewer gets 0 instead of an
  // unsigned wrap.
  ChartStyle style{size.columns, colour, top, size.rows > other_rows ? size.rows - other_rows : 0};
  style.skip = skip;
  style.more = MoreHint::scroll_keys;
  return style;
}

std::string draw_watch_frame(std::optional<std::span<const ChartEntry>> entries,
                             const StatusLine& status, std::string_view notice, TerminalSize size,
                             bool colour, std::size_t top, std::size_t skip) {
  auto [first, used] = status_text(status, size.columns);
  const std::string quit_hint = tr("q quits");
  const std::size_t hint_width = client::display_width(quit_hint);
  // Keeps at least two spaces before the hint: at 80 columns with a hint of 8, a status of 69 gets
  // exactly 2, and one of 70 goes without the hint.
  if (used + 2 + hint_width < size.columns)
    first += std::string(size.columns - 1 - used - hint_width, ' ') + quit_hint;
  std::vector<std::string> lines = {std::move(first)};
  if (entries) {
    for (std::string& line :
         chart_lines(*entries, watch_chart_style(size, !notice.empty(), colour, top, skip)))
      lines.push_back(std::move(line));
  }
  if (!notice.empty()) lines.push_back(fitted(notice, size.columns));
  // Cuts from the bottom, so the notice goes first and the status line stays even at 0 rows.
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

std::vector<ViewKey> view_keys(std::string_view typed) {
  static constexpr std::pair<std::string_view, ViewKey> kSequences[] = {
      {"\x1b[A", ViewKey::up},   {"\x1bOA", ViewKey::up},       {"\x1b[B", ViewKey::down},
      {"\x1bOB", ViewKey::down}, {"\x1b[5~", ViewKey::page_up}, {"\x1b[6~", ViewKey::page_down},
      {"\x1b[H", ViewKey::home}, {"\x1bOH", ViewKey::home},     {"\x1b[1~", ViewKey::home},
      {"\x1b[F", ViewKey::end},  {"\x1bOF", ViewKey::end},      {"\x1b[4~", ViewKey::end},
      {"q", ViewKey::quit},      {"Q", ViewKey::quit},          {"k", ViewKey::up},
      {"j", ViewKey::down},      {"b", ViewKey::page_up},       {" ", ViewKey::page_down},
      {"g", ViewKey::home},      {"G", ViewKey::end},
  };
  std::vector<ViewKey> keys;
  while (!typed.empty()) {
    std::size_t length = 1;
    // No entry is a prefix of another, so the order does not matter; a new one that breaks this
    // needs the longer sequence first. Nothing is kept between calls, so a sequence must be whole
    // in `typed`.
    for (const auto& [sequence, key] : kSequences) {
      if (typed.starts_with(sequence)) {
        keys.push_back(key);
        length = sequence.size();
        break;
      }
    }
    typed.remove_prefix(length);
  }
  return keys;
}

std::size_t scrolled(std::size_t skip, std::size_t page, ViewKey key) {
  switch (key) {
    case ViewKey::quit:
      return skip;
    case ViewKey::up:
      return skip > 0 ? skip - 1 : 0;
    case ViewKey::down:
      return skip + 1;
    case ViewKey::page_up:
      return skip > page ? skip - page : 0;
    case ViewKey::page_down:
      return skip + page;
    case ViewKey::home:
      return 0;
    case ViewKey::end:
      // Stands for the last row, as the number of rows is not known here; Watch::show lowers it to
      // the real limit. Half of kAll leaves room for a later key of the same read to add to it.
      return kAll / 2;
  }
  return skip;
}

}  // namespace kestrand::ctl
