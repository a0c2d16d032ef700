// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/qualify_text.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "client/shown_text.h"
#include "client/threshold.h"
#include "ctl/help_text.h"
#include "ctl/messages.h"
#include "ctl/table.h"

namespace kestrand::ctl {
namespace {

constexpr std::size_t kGap = 2;  // blanks between two columns
// The columns of a name that still reads as one ("MÉLENCHON Jean-Luc" cut after the first name),
// kept before columns are left out.
constexpr std::size_t kReadableName = 16;

// The width is taken before the text is moved away. It is measured, not read from size(), because
// a translated heading may hold letters of several bytes.
client::ShownText plain(std::string text) {
  const std::size_t columns = client::display_width(text);
  return client::ShownText{std::move(text), columns};
}

}  // namespace

// Collects the cells as full text, measures them, decides which columns and how much of the names
// fit, and only then builds the lines. The legend comes last because it names the columns that
// were left out. With columns equal to kAll nothing is cut or dropped.
std::string format_qualify_text(const client::QualifyReport& report, std::size_t columns,
                                const client::DigitGrouping& grouping) {
  const bool several = report.feeds.size() > 1;
  const std::vector<std::string> heading = {
      "#",       tr("CANDIDATE"), tr("SPONSORSHIPS"), tr("DEPTS"),
      tr("MAX"), tr("COUNTED"),   tr("QUALIFIED")};
  // These positions must match the order of both the heading above and the row built below; moving
  // a column means changing all three.
  constexpr std::size_t kName = 1, kDepartements = 3, kMost = 4, kCounted = 5, kQualified = 6;
  const auto number = [&grouping](std::uint32_t n) { return plain(client::grouped(n, grouping)); };

  std::vector<std::vector<client::ShownText>> cells;
  std::vector<client::ShownText> row;
  for (const std::string& title : heading) row.push_back(plain(title));
  cells.push_back(row);
  // Equal counts in the order a person reads them; the ranks stay those of the table.
  const std::vector<std::size_t> order = client::reading_order(report.standings);
  std::size_t qualified = 0;
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    // rank is the place printed, i the place in the report. If order starts 0, 2, 1, the second
    // line prints rank 2 with standing 2, so standings and first_qualified must both be read with
    // i.
    const std::size_t i = order[rank];
    const client::Qualification& q = report.standings[i];
    if (q.qualifies) ++qualified;
    const auto first = report.first_qualified[i];
    std::string verdict = q.qualifies ? tr("yes") : tr("no");
    // A date replaces "yes" only when there are several feeds and the first qualifying one has a
    // known date. A candidate whose current standing does not qualify shows "no", even if an
    // earlier feed is recorded in first.
    if (several && q.qualifies && first && report.feeds[*first].published)
      verdict = *report.feeds[*first].published;
    row = {plain(std::to_string(rank + 1)), client::shown_text(q.candidate), number(q.sponsorships),
           number(q.departements),          number(q.most_from_one),         number(q.counted),
           plain(std::move(verdict))};
    cells.push_back(std::move(row));
  }

  std::vector<std::size_t> widths(heading.size(), 0);
  for (const auto& line : cells)
    for (std::size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], line[c].columns);
  // Kept apart because widths[kName] is overwritten below, and the names may later grow back up to
  // this length.
  const std::size_t longest_name = widths[kName];
  std::vector<bool> shown(heading.size(), true);
  // Counts the columns still shown and the gaps between them. At most three columns are ever
  // hidden, so count - 1 cannot wrap.
  const auto total = [&] {
    std::size_t sum = 0, count = 0;
    for (std::size_t c = 0; c < widths.size(); ++c) {
      if (!shown[c]) continue;
      sum += widths[c];
      ++count;
    }
    return sum + kGap * (count - 1);
  };
  // The names give way first, but keep enough to be read; then the columns a person needs
  // least go; then the names give way down to their heading.
  std::vector<std::string> left_out;
  if (columns != kAll) {
    // Lines are fitted to one column less than the terminal, 79 for 80. A reported width of 0
    // gives 0 instead of wrapping to a huge number.
    const std::size_t room = columns > 0 ? columns - 1 : 0;
    const std::size_t least_name = client::display_width(heading[kName]);
    widths[kName] = std::max(std::min(longest_name, kReadableName), least_name);
    // Example with the English headings, no wider numbers, names of up to 25 columns and a
    // terminal of 60 (room 59): with names at 16 the total is 65. Leaving out MAX gives 60, still
    // too wide; leaving out DEPTS gives 53, so COUNTED stays.
    for (const std::size_t column : {kMost, kDepartements, kCounted}) {
      if (total() <= room) break;
      shown[column] = false;
      left_out.push_back(heading[column]);
    }
    // The names take whatever room is left: in that example rest is 37, so they grow from 16 to 22
    // columns. The comparison before the subtraction prevents an unsigned wrap, and the heading's
    // width is the floor even when the line then exceeds the room.
    const std::size_t rest = total() - widths[kName];
    widths[kName] =
        std::clamp(room > rest ? room - rest : 0, least_name, std::max(longest_name, least_name));
  }

  std::string out;
  for (const auto& line : cells) {
    std::string text;
    for (std::size_t c = 0; c < line.size(); ++c) {
      if (!shown[c]) continue;
      if (!text.empty() || c != 0) text.append(kGap, ' ');
      const client::ShownText cell = client::truncated(line[c], widths[c]);
      // Uses the width of the cut cell: with a name of 25 columns in a column of 22, the original
      // width would make this subtraction wrap.
      const std::size_t gap = widths[c] - cell.columns;
      const bool left = c == kName || c == kQualified;
      if (!left) text.append(gap, ' ');
      text += cell.text;
      if (left && c + 1 < line.size()) text.append(gap, ' ');
    }
    out += text + '\n';
  }

  // The plural form follows the number that qualify, not the number of candidates: "1 candidate of
  // 12 qualifies".
  const std::string qualify =
      fill(ntr("{1} candidate of {2} qualifies", "{1} candidates of {2} qualify", qualified),
           {std::to_string(qualified), std::to_string(report.standings.size())});
  std::string legend = fill(
      tr("{1}: at least {2} sponsorships counted, from at least {3} départements. COUNTED takes "
         "at most {4} from any one département, MAX is the most from one, DEPTS how many "
         "départements."),
      {qualify, std::to_string(client::kSponsorshipsNeeded),
       std::to_string(client::kDepartementsNeeded), std::to_string(client::kMostCountedFromOne)});
  if (several) {
    legend += ' ';
    legend +=
        tr("QUALIFIED is the publication from which the candidate qualified first: "
           "the feeds are read in the order of their publication dates (the latest "
           "DatePublication of each).");
  }
  if (!left_out.empty()) {
    std::string names;
    for (const std::string& name : left_out) names += (names.empty() ? "" : ", ") + name;
    legend += ' ';
    legend += fill(tr("Left out at this width: {1}."), {names});
  }
  // The legend wraps to the same width as the table, one column short of the terminal, or to
  // kHelpColumns when there is no limit.
  for (const std::string& line : wrap_words(legend, columns == kAll ? kHelpColumns : columns - 1,
                                            columns == kAll ? kHelpColumns : columns - 1))
    out += line + '\n';
  return out;
}

// Keeps the order of report.standings, without the reading order of the text table, and writes
// plain digits. "feeds" and "published" are parallel arrays: the same position is the same feed.
std::string format_qualify_json(const client::QualifyReport& report) {
  const auto text_or_null = [](std::string& out, const std::optional<std::string>& text) {
    if (text) {
      append_json_string(out, *text);
    } else {
      out += "null";
    }
  };
  std::string out = "{\"feeds\": [";
  for (std::size_t i = 0; i < report.feeds.size(); ++i) {
    if (i != 0) out += ", ";
    append_json_string(out, report.feeds[i].name);
  }
  out += "], \"published\": [";
  for (std::size_t i = 0; i < report.feeds.size(); ++i) {
    if (i != 0) out += ", ";
    text_or_null(out, report.feeds[i].published);
  }
  out += "], \"candidates\": [";
  for (std::size_t i = 0; i < report.standings.size(); ++i) {
    const client::Qualification& q = report.standings[i];
    if (i != 0) out += ", ";
    out += "{\"candidate\": ";
    append_json_string(out, q.candidate);
    out += ", \"sponsorships\": " + std::to_string(q.sponsorships) +
           ", \"departements\": " + std::to_string(q.departements) +
           ", \"most_from_one\": " + std::to_string(q.most_from_one) +
           ", \"counted\": " + std::to_string(q.counted) +
           ", \"qualifies\": " + (q.qualifies ? "true" : "false") + ", \"first_qualified_in\": ";
    const auto first = report.first_qualified[i];
    // The two fields can differ: a feed without a publication date gives its name here and null
    // for first_qualified_on. Both are null when the candidate never qualified.
    text_or_null(out, first ? std::optional(report.feeds[*first].name) : std::nullopt);
    out += ", \"first_qualified_on\": ";
    text_or_null(out, first ? report.feeds[*first].published : std::nullopt);
    out += '}';
  }
  out += "]}\n";
  return out;
}

}  // namespace kestrand::ctl
