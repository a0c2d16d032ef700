// SPDX-License-Identifier: GPL-3.0-or-later
// The order of the table, as every front end shows it: the most sponsored first, and candidates
// of equal counts in an order that does not change from one reading to the next.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "counts/counts_map.h"

namespace kestrand::client {

/// The order of what scripts read: by count descending, then by candidate bytewise.
inline bool ranks_before(std::uint32_t a_count, std::string_view a_candidate, std::uint32_t b_count,
                         std::string_view b_candidate) {
  return a_count != b_count ? a_count > b_count : a_candidate < b_candidate;
}

/// The order a person reads: by count descending, then by candidate in the order of the locale's
/// collation (LC_COLLATE: MÉNARD before MONTSERRAT in French), then bytewise. For what people see
/// (a chart, a window); what scripts read keeps ranks_before.
bool reads_before(std::uint32_t a_count, std::string_view a_candidate, std::uint32_t b_count,
                  std::string_view b_candidate);

/// The entries of `counts` in ranks_before order; the views point into `counts`.
std::vector<std::pair<std::string_view, std::uint32_t>> ranked(const CountsMap& counts);

/// One candidate of a table as people see it.
struct TableRow {
  std::string_view candidate;
  std::uint32_t count;
  std::optional<std::int64_t> change;  // since the previous table; nullopt when there is none
};

/// The rows of `now` in the order a person reads them (reads_before). With `before`, each with
/// its change since that table (a candidate absent from it counts as 0 there). The views point
/// into `now`.
std::vector<TableRow> table_rows(const CountsMap& now, const CountsMap* before = nullptr);

}  // namespace kestrand::client
