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

client::ShownText plain(std::string text) {
  const std::size_t columns = client::display_width(text);
  return client::ShownText{std::move(text), columns};
}

}  // namespace

std::string format_qualify_text(const client::QualifyReport& report, std::size_t columns) {
  const bool several = report.feeds.size() > 1;
  const std::vector<std::string> heading = {
      "#",       tr("CANDIDATE"), tr("SPONSORSHIPS"), tr("DEPTS"),
      tr("MAX"), tr("COUNTED"),   tr("QUALIFIED")};
  constexpr std::size_t kName = 1, kQualified = 6;

  std::vector<std::vector<client::ShownText>> cells;
  std::vector<client::ShownText> row;
  for (const std::string& title : heading) row.push_back(plain(title));
  cells.push_back(row);
  // Equal counts in the order a person reads them; the ranks stay those of the table.
  const std::vector<std::size_t> order = client::reading_order(report.standings);
  std::size_t qualified = 0;
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    const std::size_t i = order[rank];
    const client::Qualification& q = report.standings[i];
    if (q.qualifies) ++qualified;
    const auto first = report.first_qualified[i];
    std::string verdict = q.qualifies ? tr("yes") : tr("no");
    if (several && q.qualifies && first && report.feeds[*first].published)
      verdict = *report.feeds[*first].published;
    row = {plain(std::to_string(rank + 1)),
           client::shown_text(q.candidate),
           plain(std::to_string(q.sponsorships)),
           plain(std::to_string(q.departements)),
           plain(std::to_string(q.most_from_one)),
           plain(std::to_string(q.counted)),
           plain(std::move(verdict))};
    cells.push_back(std::move(row));
  }

  std::vector<std::size_t> widths(heading.size(), 0);
  for (const auto& line : cells)
    for (std::size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], line[c].columns);
  // The names give way when the lines would not fit.
  std::size_t total = 0;
  for (const std::size_t width : widths) total += width + kGap;
  total -= kGap;
  if (columns != kAll && total > columns - 1) {
    const std::size_t over = total - (columns - 1);
    widths[kName] = std::max<std::size_t>(widths[kName] > over ? widths[kName] - over : 1,
                                          client::display_width(heading[kName]));
  }

  std::string out;
  for (const auto& line : cells) {
    std::string text;
    for (std::size_t c = 0; c < line.size(); ++c) {
      if (c != 0) text.append(kGap, ' ');
      const client::ShownText cell = client::truncated(line[c], widths[c]);
      const std::size_t gap = widths[c] - cell.columns;
      const bool left = c == kName || c == kQualified;
      if (!left) text.append(gap, ' ');
      text += cell.text;
      if (left && c + 1 < line.size()) text.append(gap, ' ');
    }
    out += text + '\n';
  }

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
  for (const std::string& line : wrap_words(legend, columns == kAll ? kHelpColumns : columns - 1,
                                            columns == kAll ? kHelpColumns : columns - 1))
    out += line + '\n';
  return out;
}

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
    text_or_null(out, first ? std::optional(report.feeds[*first].name) : std::nullopt);
    out += ", \"first_qualified_on\": ";
    text_or_null(out, first ? report.feeds[*first].published : std::nullopt);
    out += '}';
  }
  out += "]}\n";
  return out;
}

}  // namespace kestrand::ctl
