// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/ranking.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kestrand::client {

// Holds the locale-aware comparison and the two sorted listings of a table, `ranked` in bytewise
// order and `table_rows` in reading order. strcoll needs terminated strings, hence the copies of
// the views. Names that collate as equal are then compared by bytes, so distinct names never tie.
bool reads_before(std::uint32_t a_count, std::string_view a_candidate, std::uint32_t b_count,
                  std::string_view b_candidate) {
  if (a_count != b_count) return a_count > b_count;
  const int collated =
      std::strcoll(std::string(a_candidate).c_str(), std::string(b_candidate).c_str());
  return collated != 0 ? collated < 0 : a_candidate < b_candidate;
}

std::vector<std::pair<std::string_view, std::uint32_t>> ranked(const CountsMap& counts) {
  std::vector<std::pair<std::string_view, std::uint32_t>> rows(counts.begin(), counts.end());
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return ranks_before(a.second, a.first, b.second, b.first);
  });
  return rows;
}

std::vector<TableRow> table_rows(const CountsMap& now, const CountsMap* before) {
  std::vector<TableRow> rows;
  rows.reserve(now.size());
  for (const auto& [candidate, count] : now) {
    std::optional<std::int64_t> change;
    if (before != nullptr) {
      const auto was = before->find(candidate);
      // Both counts are widened before the subtraction so that a fall is negative: 5 now and 8
      // before give -3. A candidate found only in `before` gets no row.
      change = std::int64_t{count} - (was == before->end() ? 0 : std::int64_t{was->second});
    }
    rows.push_back({candidate, count, change});
  }
  std::sort(rows.begin(), rows.end(), [](const TableRow& a, const TableRow& b) {
    return reads_before(a.count, a.candidate, b.count, b.candidate);
  });
  return rows;
}

}  // namespace kestrand::client
