/*
 * Builds a report on the last of several feeds and writes it as an aligned table or as one JSON
 * object. make_qualify_report comes first and ties the report together by index: first_qualified
 * has one entry per standing, and an entry that is set is a position in feeds. Both formatters
 * only read the report and use those indexes unchecked, so the vectors must stay in step.
 */
#include "ctl/qualify_report.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "counts/counts_map.h"
#include "ctl/table.h"
#include "ctl/terminal_text.h"

namespace kestrand::ctl {

// With feeds A, B and C, a candidate who qualifies in B and C gets index 1. One who qualifies in A
// alone but is still listed in C gets index 0, though the standing itself says no. A candidate
// missing from C is left out of the report.
QualifyReport make_qualify_report(std::vector<std::string> feeds,
                                  std::vector<std::vector<Qualification>> per_feed) {
  // The keys are views, so the text behind them must stay in place while the map is in use. That
  // is why per_feed is moved from only after the last lookup.
  std::unordered_map<std::string_view, std::size_t, CandidateHash> first;
  for (std::size_t i = 0; i < per_feed.size(); ++i) {
    // try_emplace leaves an existing entry alone, so going through the feeds in order keeps the
    // earliest index.
    for (const Qualification& q : per_feed[i])
      if (q.qualifies) first.try_emplace(q.candidate, i);
  }
  QualifyReport report{std::move(feeds), {}, {}};
  // back() below needs at least one element; with none, the report has no standings.
  if (per_feed.empty()) return report;
  for (const Qualification& q : per_feed.back()) {
    const auto found = first.find(q.candidate);
    report.first_qualified.push_back(found == first.end() ? std::nullopt
                                                          : std::optional(found->second));
  }
  report.standings = std::move(per_feed.back());
  return report;
}

std::string format_qualify_text(const QualifyReport& report) {
  const bool several = report.feeds.size() > 1;
  std::vector<std::string> heading = {"#",        "CANDIDATE", "SPONSORSHIPS", "DEPTS",
                                      "MAX/DEPT", "COUNTED",   "QUALIFIES"};
  if (several) heading.push_back("FIRST QUALIFIED IN");
  // Left-aligned: the candidate, QUALIFIES and the feed; the numbers are right-aligned.
  const auto left = [](std::size_t column) { return column == 1 || column >= 6; };

  std::vector<std::vector<TerminalText>> cells;
  // The width is measured before the text is moved into the cell, and in display columns, since
  // bytes would misalign accented text.
  const auto plain = [](std::string text) {
    const std::size_t columns = display_width(text);
    return TerminalText{std::move(text), columns};
  };
  std::vector<TerminalText> row;
  for (std::string& title : heading) row.push_back(plain(title));
  cells.push_back(row);
  std::size_t qualified = 0;
  for (std::size_t i = 0; i < report.standings.size(); ++i) {
    const Qualification& q = report.standings[i];
    if (q.qualifies) ++qualified;
    row = {plain(std::to_string(i + 1)),           terminal_text(q.candidate),
           plain(std::to_string(q.sponsorships)),  plain(std::to_string(q.departements)),
           plain(std::to_string(q.most_from_one)), plain(std::to_string(q.counted)),
           plain(q.qualifies ? "yes" : "no")};
    if (several) {
      // The same i indexes standings and first_qualified. An empty entry means that the candidate
      // qualified in none of the feeds.
      const auto first = report.first_qualified[i];
      row.push_back(first ? terminal_text(report.feeds[*first]) : plain("-"));
    }
    cells.push_back(std::move(row));
  }

  // Rows have as many cells as the heading, 7 or 8, so c stays within widths.
  std::vector<std::size_t> widths(heading.size(), 0);
  for (const auto& line : cells)
    for (std::size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], line[c].columns);

  std::string out;
  for (const auto& line : cells) {
    std::string text;
    for (std::size_t c = 0; c < line.size(); ++c) {
      if (c != 0) text += "  ";
      // Cannot wrap below zero, as the width is the largest of its column: under SPONSORSHIPS (12
      // columns) the number 503 gets 9 blanks before it.
      const std::size_t gap = widths[c] - line[c].columns;
      if (!left(c)) text.append(gap, ' ');
      text += line[c].text;
      // The last column gets no padding, so lines do not end in blanks.
      if (left(c) && c + 1 < line.size()) text.append(gap, ' ');
    }
    out += text + '\n';
  }
  out += std::to_string(qualified) + " of " + std::to_string(report.standings.size()) +
         (report.standings.size() == 1 ? " candidate qualifies" : " candidates qualify") +
         ": at least " + std::to_string(kSponsorshipsNeeded) + " sponsorships counted, at most " +
         std::to_string(kMostCountedFromOne) + " from any one département, from at least " +
         std::to_string(kDepartementsNeeded) + " départements.\n";
  return out;
}

std::string format_qualify_json(const QualifyReport& report) {
  std::string out = "{\"feeds\": [";
  for (std::size_t i = 0; i < report.feeds.size(); ++i) {
    if (i != 0) out += ", ";
    append_json_string(out, report.feeds[i]);
  }
  out += "], \"candidates\": [";
  for (std::size_t i = 0; i < report.standings.size(); ++i) {
    const Qualification& q = report.standings[i];
    if (i != 0) out += ", ";
    out += "{\"candidate\": ";
    append_json_string(out, q.candidate);
    out += ", \"sponsorships\": " + std::to_string(q.sponsorships) +
           ", \"departements\": " + std::to_string(q.departements) +
           ", \"most_from_one\": " + std::to_string(q.most_from_one) +
           ", \"counted\": " + std::to_string(q.counted) +
           ", \"qualifies\": " + (q.qualifies ? "true" : "false") + ", \"first_qualified_in\": ";
    // Tests whether the index is set, not its value: index 0, the first feed, is a valid answer
    // and must not become null.
    if (const auto first = report.first_qualified[i]) {
      append_json_string(out, report.feeds[*first]);
    } else {
      out += "null";
    }
    out += '}';
  }
  out += "]}\n";
  return out;
}

}  // namespace kestrand::ctl
