// The printed table of counts that kestrandctl writes: the most sponsored candidate first.
#pragma once

#include <string>

#include "counts/counts_map.h"

namespace kestrand {

/// One line `COUNT\tCANDIDATE\n` per entry, by count descending, then candidate bytewise ascending;
/// control characters and backslashes in a candidate are escaped (\t, \n, \r, \\, \xNN), so that
/// every entry is one line.
/// With `json`: one object {"CANDIDATE": COUNT, ...} and "\n", in the same order, the candidates
/// as JSON strings (UTF-8 kept; quote, backslash and control characters escaped).
std::string format_table(const CountsMap& counts, bool json);

}  // namespace kestrand
