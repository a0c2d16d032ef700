// The report of `kestrandctl qualify`: the standing of every candidate of the last feed read, and,
// over several feeds, the first of them in which each candidate qualified.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ctl/qualification.h"

namespace kestrand::ctl {

struct QualifyReport {
  std::vector<std::string> feeds;        // as named on the command line, in order
  std::vector<Qualification> standings;  // of the last feed, in table order
  std::vector<std::optional<std::size_t>> first_qualified;  // per standing: index into feeds
};

/// `per_feed[i]` holds the qualifications of `feeds[i]`; at least one feed. A candidate's first
/// feed is the first, in the order given, in which it qualifies, whatever the later ones say.
QualifyReport make_qualify_report(std::vector<std::string> feeds,
                                  std::vector<std::vector<Qualification>> per_feed);

/// Aligned columns under a heading: #, CANDIDATE, SPONSORSHIPS, DEPTS, MAX/DEPT, COUNTED,
/// QUALIFIES (yes/no), and with several feeds FIRST QUALIFIED IN (the feed, or "-"); then a line
/// saying how many qualify. Candidates and feed names pass through terminal_text; widths are
/// display widths.
std::string format_qualify_text(const QualifyReport& report);

/// One JSON object and "\n": {"feeds": [...], "candidates": [{"candidate", "sponsorships",
/// "departements", "most_from_one", "counted", "qualifies", "first_qualified_in" (a feed or
/// null)}, ...]} in table order.
std::string format_qualify_json(const QualifyReport& report);

}  // namespace kestrand::ctl
