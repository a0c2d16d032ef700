// The printed table of counts that kestrandctl writes: the most sponsored candidate first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "counts/counts_map.h"

namespace kestrand::ctl {

/// The order of every form of the table: by count descending, then by candidate bytewise.
inline bool ranks_before(std::uint32_t a_count, std::string_view a_candidate, std::uint32_t b_count,
                         std::string_view b_candidate) {
  return a_count != b_count ? a_count > b_count : a_candidate < b_candidate;
}

/// The order a person reads: by count descending, then by candidate in the order of the locale's
/// collation (LC_COLLATE: MÉNARD before MONTSERRAT in French), then bytewise. For what a terminal
/// shows only; what scripts read keeps ranks_before.
bool reads_before(std::uint32_t a_count, std::string_view a_candidate, std::uint32_t b_count,
                  std::string_view b_candidate);

/// The entries of `counts` in table order; the views point into `counts`.
std::vector<std::pair<std::string_view, std::uint32_t>> ranked(const CountsMap& counts);

/// No limit on the entries shown.
inline constexpr std::size_t kAll = static_cast<std::size_t>(-1);

/// One line `COUNT\tCANDIDATE\n` per entry, in table order, the first `top` entries only;
/// control characters and backslashes in a candidate are escaped (\t, \n, \r, \\, \xNN), so that
/// every entry is one line.
/// With `json`: one object {"CANDIDATE": COUNT, ...} and "\n", in the same order, the candidates
/// as JSON strings (UTF-8 kept; quote, backslash and control characters escaped).
std::string format_table(const CountsMap& counts, bool json, std::size_t top = kAll);

/// Appends `text` as a JSON string: UTF-8 kept; quote, backslash and control characters escaped.
void append_json_string(std::string& out, std::string_view text);

}  // namespace kestrand::ctl
