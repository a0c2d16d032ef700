// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/qualify_report.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/ranking.h"
#include "counts/counts_map.h"

namespace kestrand::client {
namespace {

// Merges the standings of several feeds into one report: the feeds are sorted by date, the
// earliest feed in which a candidate qualifies is noted, and the full standings of the last feed
// are kept. Dates are compared as text, which gives the order of time because is_date requires
// fixed positions and zero-padded digits. Both the feeds and the reading order are sorted through
// stable_order, which sorts positions and leaves the items where they are.
constexpr std::size_t kDateLength = 10;  // YYYY-MM-DD

bool is_date(std::string_view text) {
  if (text.size() < kDateLength) return false;
  for (std::size_t i = 0; i < kDateLength; ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

// The positions 0..count-1 in the order `before` gives, equal ones in their own order. (Not
// std::stable_sort: its buffer is deprecated, and the fuzzers' clang says so, in this libstdc++.)
template <typename Before>
std::vector<std::size_t> stable_order(std::size_t count, Before before) {
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  // Falling back to the position leaves no two elements equal, so std::sort, which may reorder
  // equal ones, has a single possible result.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (before(a, b)) return true;
    if (before(b, a)) return false;
    return a < b;
  });
  return order;
}

}  // namespace

std::optional<std::string> publication_date(const RecordList& records) {
  std::optional<std::string_view> latest;
  for (const Signature& record : records) {
    const std::string_view date = record.DatePublication.substr(0, kDateLength);
    if (is_date(record.DatePublication) && (!latest || date > *latest)) latest = date;
  }
  if (!latest) return std::nullopt;
  return std::string(*latest);
}

QualifyReport make_qualify_report(std::vector<FeedStandings> feeds) {
  std::vector<FeedStandings> by_date;
  by_date.reserve(feeds.size());
  // The whole order is computed before the loop body first runs, so the comparison never reads a
  // feed already moved from.
  for (std::size_t i : stable_order(feeds.size(), [&](std::size_t a, std::size_t b) {
         return feeds[a].published < feeds[b].published;  // an absent date orders first
       }))
    by_date.push_back(std::move(feeds[i]));
  feeds = std::move(by_date);
  // The keys are views of names held in `feeds` and the values are positions in date order. The
  // map is therefore filled after the reordering, and must not be searched once the standings are
  // cleared below.
  std::unordered_map<std::string_view, std::size_t, CandidateHash> first;
  for (std::size_t i = 0; i < feeds.size(); ++i) {
    // try_emplace leaves an existing entry alone: a candidate that qualifies in feeds 1 and 3 but
    // not in 2 keeps 1.
    for (const Qualification& q : feeds[i].standings)
      if (q.qualifies) first.try_emplace(q.candidate, i);
  }
  QualifyReport report;
  // back() below needs at least one feed.
  if (feeds.empty()) return report;
  for (const Qualification& q : feeds.back().standings) {
    const auto found = first.find(q.candidate);
    report.first_qualified.push_back(found == first.end() ? std::nullopt
                                                          : std::optional(found->second));
  }
  report.standings = std::move(feeds.back().standings);
  for (FeedStandings& feed : feeds) feed.standings.clear();
  report.feeds = std::move(feeds);
  return report;
}

std::vector<std::size_t> reading_order(const std::vector<Qualification>& standings) {
  return stable_order(standings.size(), [&](std::size_t a, std::size_t b) {
    const Qualification& x = standings[a];
    const Qualification& y = standings[b];
    return reads_before(x.sponsorships, x.candidate, y.sponsorships, y.candidate);
  });
}

}  // namespace kestrand::client
