#include "ctl/chart.h"

#include <algorithm>

#include "ctl/number_text.h"
#include "ctl/qualification.h"
#include "ctl/table.h"
#include "ctl/terminal_text.h"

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

std::string change_text(std::optional<std::int64_t> change) {
  if (!change || *change == 0) return {};
  return signed_number(*change);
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
  const std::size_t columns = display_width(text);
  if (columns < width) pad(out, width - columns);
  out += text;
}

// Where bars stand: `columns` of bar area, the 500 line at column `line` of it (0-based), and the
// sponsorships one eighth of a column stands for (500 / (8 * line)).
struct Scale {
  std::size_t columns;
  std::size_t line;

  std::size_t eighths(std::uint32_t count) const {
    if (count == 0) return 0;
    const std::uint64_t scaled =
        (std::uint64_t{count} * 8 * line * 2 + kSponsorshipsNeeded) / (2 * kSponsorshipsNeeded);
    return std::clamp<std::uint64_t>(scaled, 1, columns * 8);
  }
};

Scale make_scale(std::size_t columns, std::uint32_t largest) {
  const std::uint64_t span = std::max(largest, kSponsorshipsNeeded);
  // Rounding down keeps the largest bar inside the area.
  const std::size_t line = static_cast<std::size_t>(kSponsorshipsNeeded * columns / span);
  return {columns, std::clamp<std::size_t>(line, 1, columns > 1 ? columns - 1 : 1)};
}

// The bar of one row, the 500 line after it when the bar stops short of it; no trailing blanks.
std::string bar(const Scale& scale, std::uint32_t count, bool colour) {
  const std::size_t eighths = scale.eighths(count);
  std::string blocks;
  for (std::size_t i = 0; i < eighths / 8; ++i) blocks += kEighthBlocks[8];
  blocks += kEighthBlocks[eighths % 8];
  std::string out;
  paint(out, colour, count >= kSponsorshipsNeeded ? kGreen : std::string_view{}, blocks);
  const std::size_t used = (eighths + 7) / 8;
  if (used <= scale.line) {
    pad(out, scale.line - used);
    paint(out, colour, kYellow, kLineGlyph);
  }
  return out;
}

}  // namespace

std::vector<ChartEntry> chart_entries(const CountsMap& now, const CountsMap* before) {
  std::vector<ChartEntry> entries;
  entries.reserve(now.size());
  for (const auto& [candidate, count] : ranked(now)) {
    std::optional<std::int64_t> change;
    if (before != nullptr) {
      const auto was = before->find(std::string(candidate));
      change = std::int64_t{count} - (was == before->end() ? 0 : std::int64_t{was->second});
    }
    entries.push_back({candidate, count, change});
  }
  return entries;
}

std::vector<std::string> chart_lines(std::span<const ChartEntry> entries, const ChartStyle& style) {
  if (entries.empty()) return {"No sponsorships in the table yet."};
  const bool colour = style.colour;
  const std::size_t shown = std::min(entries.size(), style.max_rows);

  std::vector<TerminalText> names;
  std::vector<std::string> changes;
  std::size_t longest_name = std::string_view("CANDIDATE").size();
  std::size_t change_width = 0;
  bool any_change = false;
  std::uint32_t largest = 0;
  std::size_t qualified = 0;
  for (const ChartEntry& entry : entries) {
    largest = std::max(largest, entry.count);
    if (entry.count >= kSponsorshipsNeeded) ++qualified;
  }
  for (std::size_t i = 0; i < shown; ++i) {
    names.push_back(terminal_text(entries[i].candidate));
    longest_name = std::max(longest_name, names.back().columns);
    changes.push_back(change_text(entries[i].change));
    change_width = std::max(change_width, changes.back().size());
    any_change = any_change || entries[i].change.has_value();
  }

  // rank, 2 blanks, name, blank, mark, blank, count, blank, [change, blank,] bar; one column
  // stays free at the end.
  const std::size_t rank_width = std::to_string(entries.size()).size();
  const std::size_t count_width = std::to_string(largest).size();
  const std::size_t change_part = any_change && change_width > 0 ? change_width + 1 : 0;
  const std::size_t fixed = rank_width + 2 + 1 + 1 + 1 + count_width + 1 + change_part;
  const std::size_t usable = style.columns > fixed + 1 ? style.columns - 1 - fixed : 0;
  // The name takes what it needs, up to half of what is left, or up to 20 columns as long as the
  // bar keeps 10; the bar takes the rest.
  std::size_t name_width = std::min(
      longest_name, std::max(usable / 2, std::min<std::size_t>(usable > 10 ? usable - 10 : 0, 20)));
  name_width = std::min(name_width, usable > 2 ? usable - 2 : 1);
  const std::size_t bar_width = std::max<std::size_t>(usable - std::min(usable, name_width), 2);
  const Scale scale = make_scale(bar_width, largest);
  const std::size_t bar_start = fixed + name_width;

  std::vector<std::string> lines;
  {
    std::string heading;
    append_right(heading, "#", rank_width);
    heading += "  ";
    const TerminalText title = truncated(terminal_text("CANDIDATE"), name_width);
    heading += title.text;
    pad(heading, bar_start - rank_width - 2 - title.columns + scale.line);
    paint(heading, colour, kYellow, kLineGlyph);
    const std::string label = std::to_string(kSponsorshipsNeeded);
    if (scale.line + 1 + 1 + label.size() <= bar_width) {
      heading += ' ';
      paint(heading, colour, kYellow, label);
    }
    lines.push_back(std::move(heading));
  }
  for (std::size_t i = 0; i < shown; ++i) {
    const ChartEntry& entry = entries[i];
    const bool enough = entry.count >= kSponsorshipsNeeded;
    std::string row;
    append_right(row, std::to_string(i + 1), rank_width);
    row += "  ";
    const TerminalText name = truncated(names[i], name_width);
    row += name.text;
    pad(row, name_width - name.columns);
    row += ' ';
    if (enough) {
      paint(row, colour, kBoldGreen, kMarkGlyph);
    } else {
      row += ' ';
    }
    row += ' ';
    append_right(row, std::to_string(entry.count), count_width);
    row += ' ';
    if (change_part != 0) {
      const std::string& change = changes[i];
      pad(row, change_width - change.size());
      paint(row, colour, change.starts_with('-') ? kRed : kGreen, change);
      row += ' ';
    }
    row += bar(scale, entry.count, colour);
    lines.push_back(std::move(row));
  }
  if (shown < entries.size())
    lines.push_back("… " + std::to_string(entries.size() - shown) + " more");

  std::string summary;
  paint(summary, colour, kBoldGreen, kMarkGlyph);
  summary += ' ';
  summary += std::to_string(kSponsorshipsNeeded);
  summary += " or more: ";
  summary += std::to_string(qualified);
  summary += " of ";
  summary += std::to_string(entries.size());
  summary += entries.size() == 1 ? " candidate" : " candidates";
  lines.push_back(std::move(summary));
  return lines;
}

}  // namespace kestrand::ctl
