// SPDX-License-Identifier: GPL-3.0-or-later
// The printed table of counts that kestrandctl writes for scripts: the most sponsored candidate
// first (client::ranks_before).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "counts/counts_map.h"

namespace kestrand::ctl {

/// No limit on the entries shown.
inline constexpr std::size_t kAll = static_cast<std::size_t>(-1);

/// One line `COUNT\tCANDIDATE\n` per entry, in ranks_before order, the first `top` entries only;
/// control characters and backslashes in a candidate are escaped (\t, \n, \r, \\, \xNN), so that
/// every entry is one line.
/// With `colour` (--color=always, through a pipe too), the counts of 500 or more are in bold green
/// (SGR), the rest of each line as it is.
/// With `json`: one object {"CANDIDATE": COUNT, ...} and "\n", in the same order, the candidates
/// as JSON strings (UTF-8 kept; quote, backslash and control characters escaped), never coloured.
std::string format_table(const CountsMap& counts, bool json, std::size_t top = kAll,
                         bool colour = false);

/// Appends `text` as a JSON string: UTF-8 kept; quote, backslash and control characters escaped.
void append_json_string(std::string& out, std::string_view text);

}  // namespace kestrand::ctl
