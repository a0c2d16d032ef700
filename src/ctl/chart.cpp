// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/chart.h"

#include <algorithm>
#include <initializer_list>

#include "client/number_text.h"
#include "client/shown_text.h"
#include "client/threshold.h"
#include "ctl/messages.h"

namespace kestrand::ctl {
namespace {

constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kBoldGreen = "\x1b[1;32m";
constexpr std::string_view kYellow = "\x1b[33m";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kReset = "\x1b[0m";

constexpr std::string_view kLineGlyph = "┊";
constexpr std::string_view kMarkGlyph = "✓";
// A bar's last column, by the eighths of it that are filled.
constexpr std::string_view kEighthBlocks[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉", "█"};
// A bar area narrower than this shows nothing worth its room: the name takes it.
constexpr std::size_t kLeastBarColumns = 5;

std::string change_text(std::optional<std::int64_t> change, const client::DigitGrouping& grouping) {
  if (!change || *change == 0) return {};
  return client::grouped_change(*change, grouping);
}

// Appends `text` in `colour` when colours are on.
void paint(std::string& out, bool colour, std::string_view sgr, std::string_view text) {
  if (colour && !text.empty()) {
    out += sgr;
    out += text;
    out += kReset;
  } else {
    out += text;
  }
}

void pad(std::string& out, std::size_t columns) {
  out.append(columns, ' ');
}

void append_right(std::string& out, std::string_view text, std::size_t width) {
  const std::size_t columns = client::display_width(text);
  if (columns < width) pad(out, width - columns);
  out += text;
}

std::size_t digits(std::uint64_t n) {
  return std::to_string(n).size();
}

// The first of `forms` (a text and its shorter forms) that fits `columns`, else the last one cut.
std::string fitted(std::initializer_list<std::string> forms, std::size_t columns) {
  for (const std::string& form : forms)
    if (client::display_width(form) <= columns) return form;
  return client::truncated(client::shown_text(*(forms.end() - 1)), columns).text;
}

// The "… N more" line: how many are left out, and how to see them.
std::string more_line(std::size_t above, std::size_t below, std::size_t total, MoreHint hint,
                      std::size_t columns) {
  const std::string hidden = std::to_string(above + below);
  if (hint == MoreHint::top_option)
    return fitted(
        {fill(tr("… {1} more: kestrandctl counts --top {2}"), {hidden, std::to_string(total)}),
         fill(tr("… {1} more"), {hidden})},
        columns);
  const std::string down = std::to_string(below), up = std::to_string(above);
  if (above == 0)
    return fitted({fill(tr("… {1} more: ↓ scrolls"), {down}), fill(tr("… {1} more"), {down})},
                  columns);
  if (below == 0)
    return fitted({fill(tr("… {1} above: ↑ scrolls"), {up}), fill(tr("… {1} above"), {up})},
                  columns);
  return fitted(
      {fill(tr("… {1} more, {2} above: ↑ ↓ scroll"), {down, up}), fill(tr("… {1} more"), {hidden})},
      columns);
}

// Where bars stand: `columns` of bar area, the 500 line at column `line` of it (0-based), and the
// sponsorships one eighth of a column stands for (500 / (8 * line)).
struct Scale {
  std::size_t columns;
  std::size_t line;

  std::size_t eighths(std::uint32_t count) const {
    if (count == 0) return 0;
    const std::uint64_t scaled =
        (std::uint64_t{count} * 8 * line * 2 + client::kSponsorshipsNeeded) /
        (2 * client::kSponsorshipsNeeded);
    // Under 500 a bar stops short of the line, however close it is.
    const std::uint64_t most = count < client::kSponsorshipsNeeded ? line * 8 - 1 : columns * 8;
    return std::clamp<std::uint64_t>(scaled, 1, most);
  }
};

Scale make_scale(std::size_t columns, std::uint32_t largest) {
  const std::uint64_t span = std::max(largest, client::kSponsorshipsNeeded);
  // Rounding down keeps the largest bar inside the area.
  const std::size_t line = static_cast<std::size_t>(client::kSponsorshipsNeeded * columns / span);
  return {columns, std::clamp<std::size_t>(line, 1, columns > 1 ? columns - 1 : 1)};
}

// The bar of one row, padded to the bar area; the 500 line after a bar that stops short of it.
std::string bar(const Scale& scale, std::uint32_t count, bool colour) {
  const std::size_t eighths = scale.eighths(count);
  std::string blocks;
  for (std::size_t i = 0; i < eighths / 8; ++i) blocks += kEighthBlocks[8];
  blocks += kEighthBlocks[eighths % 8];
  std::string out;
  const bool enough = count >= client::kSponsorshipsNeeded;
  paint(out, colour, enough ? kGreen : std::string_view{}, blocks);
  std::size_t used = (eighths + 7) / 8;
  if (!enough) {
    pad(out, scale.line - used);
    paint(out, colour, kYellow, kLineGlyph);
    used = scale.line + 1;
  }
  pad(out, scale.columns > used ? scale.columns - used : 0);
  return out;
}

std::string trim_right(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

}  // namespace

std::size_t chart_rows(std::size_t entries, const ChartStyle& style) {
  const std::size_t shown = std::min(entries, style.top);
  // "… N more" takes a line of the room too.
  if (shown + (shown < entries ? 1 : 0) > style.room) return style.room > 0 ? style.room - 1 : 0;
  return shown;
}

std::vector<std::string> chart_lines(std::span<const ChartEntry> entries, const ChartStyle& style) {
  if (entries.empty()) return {tr("No sponsorships in the table yet.")};
  const bool colour = style.colour;
  const client::DigitGrouping& grouping = style.grouping;
  const std::size_t listed = std::min(entries.size(), style.top);
  const std::size_t shown = chart_rows(entries.size(), style);
  const std::size_t first = std::min(style.skip, listed - shown);
  const std::size_t text_columns = style.columns > 1 ? style.columns - 1 : 1;

  const std::string title = tr("CANDIDATE");
  std::size_t longest_name = client::display_width(title);
  std::uint32_t largest = 0;
  std::size_t qualified = 0;
  std::size_t change_width = 0;
  for (const ChartEntry& entry : entries) {
    largest = std::max(largest, entry.count);
    if (entry.count >= client::kSponsorshipsNeeded) ++qualified;
  }
  // The names of the first screen set their column, wherever the rows are scrolled to.
  for (std::size_t i = 0; i < shown; ++i)
    longest_name = std::max(longest_name, client::shown_text(entries[i].candidate).columns);
  for (std::size_t i = first; i < first + shown; ++i)
    change_width =
        std::max(change_width, client::display_width(change_text(entries[i].change, grouping)));

  // rank, 2 blanks, name, blank, mark, blank, count, blank, [bar area, blank,] change; one column
  // stays free at the end. The change's column is there with or without changes: room for any
  // change up to the largest count.
  const std::size_t rank_width = digits(entries.size());
  const std::size_t count_width = client::display_width(client::grouped(largest, grouping));
  change_width = std::max(change_width, count_width + 1);
  const std::size_t fixed = rank_width + 2 + 1 + 1 + 1 + count_width + 1 + change_width;
  const std::size_t usable = style.columns > fixed + 1 ? style.columns - 1 - fixed : 0;
  const std::size_t name_width = std::min(longest_name, usable);
  const std::size_t bar_room = usable - name_width;
  const std::size_t bar_width = bar_room >= kLeastBarColumns + 1 ? bar_room - 1 : 0;
  const std::size_t bar_start = rank_width + 2 + name_width + 1 + 1 + 1 + count_width + 1;
  const Scale scale = make_scale(std::max<std::size_t>(bar_width, 2), largest);

  std::vector<std::string> lines;
  {
    std::string heading;
    append_right(heading, "#", rank_width);
    heading += "  ";
    const client::ShownText shown_title = client::truncated(client::shown_text(title), name_width);
    heading += shown_title.text;
    if (bar_width != 0) {
      pad(heading, bar_start - rank_width - 2 - shown_title.columns + scale.line);
      paint(heading, colour, kYellow, kLineGlyph);
      const std::string label = std::to_string(client::kSponsorshipsNeeded);
      if (scale.line + 1 + 1 + label.size() <= bar_width) {
        heading += ' ';
        paint(heading, colour, kYellow, label);
      }
    }
    lines.push_back(std::move(heading));
  }
  for (std::size_t i = first; i < first + shown; ++i) {
    const ChartEntry& entry = entries[i];
    std::string row;
    append_right(row, std::to_string(i + 1), rank_width);
    row += "  ";
    const client::ShownText name =
        client::truncated(client::shown_text(entry.candidate), name_width);
    row += name.text;
    pad(row, name_width - name.columns);
    row += ' ';
    if (entry.count >= client::kSponsorshipsNeeded) {
      paint(row, colour, kBoldGreen, kMarkGlyph);
    } else {
      row += ' ';
    }
    row += ' ';
    append_right(row, client::grouped(entry.count, grouping), count_width);
    row += ' ';
    if (bar_width != 0) {
      row += bar(scale, entry.count, colour);
      row += ' ';
    }
    const std::string change = change_text(entry.change, grouping);
    pad(row, change_width - client::display_width(change));
    paint(row, colour, entry.change.value_or(0) < 0 ? kRed : kGreen, change);
    lines.push_back(trim_right(std::move(row)));
  }
  if (shown < entries.size())
    lines.push_back(
        more_line(first, entries.size() - first - shown, entries.size(), style.more, text_columns));

  std::string summary;
  paint(summary, colour, kBoldGreen, kMarkGlyph);
  summary += ' ';
  const std::string needed = std::to_string(client::kSponsorshipsNeeded);
  const std::string reached = std::to_string(qualified);
  const std::string total = std::to_string(entries.size());
  summary += fitted({fill(ntr("{1} or more: {2} of {3} candidate",
                              "{1} or more: {2} of {3} candidates", entries.size()),
                          {needed, reached, total}),
                     fill(tr("{1}+: {2} of {3}"), {needed, reached, total})},
                    text_columns > 2 ? text_columns - 2 : 1);
  lines.push_back(std::move(summary));
  return lines;
}

}  // namespace kestrand::ctl
