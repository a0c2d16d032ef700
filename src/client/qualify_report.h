// SPDX-License-Identifier: GPL-3.0-or-later
// Who qualifies over saved feeds: the standing of every candidate of the latest feed read,
// and, over several feeds, the publication from which each candidate first qualified. Feeds are
// taken in the order of their publication, whatever the order they were given in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "client/qualification.h"
#include "feed/record_list.h"

namespace kestrand::client {

/// One feed read: its name, its publication date, the standings of its candidates.
struct FeedStandings {
  std::string name;                      // as given on the command line
  std::optional<std::string> published;  // "2022-02-08": publication_date of its records
  std::vector<Qualification> standings;  // in table order
};

/// The date a feed was published: the latest date (YYYY-MM-DD) among its records'
/// DatePublication ("2022-02-08T00:00:00"); nothing when no record has one.
std::optional<std::string> publication_date(const RecordList& records);

struct QualifyReport {
  std::vector<FeedStandings> feeds;      // in the order of publication; standings of the last only
  std::vector<Qualification> standings;  // of the latest feed, in table order
  std::vector<std::optional<std::size_t>> first_qualified;  // per standing: index into feeds
};

/// The report over `feeds` (at least one), put in the order of their publication dates: a feed
/// without a date comes first, feeds of one date in the order given. A candidate's first feed is
/// the first in that order in which it qualifies, whatever the later ones say.
QualifyReport make_qualify_report(std::vector<FeedStandings> feeds);

/// The positions of `standings` (in table order) in the order a person reads them: equal counts
/// in the locale's collation (reads_before), as the chart has them; the ranks stay those of the
/// table.
std::vector<std::size_t> reading_order(const std::vector<Qualification>& standings);

}  // namespace kestrand::client
