// SPDX-License-Identifier: GPL-3.0-or-later
// The report of `kestrandctl qualify` as it is printed: aligned columns for people, one JSON
// object for scripts.
#pragma once

#include <cstddef>
#include <string>

#include "client/number_text.h"
#include "client/qualify_report.h"

namespace kestrand::ctl {

/// Aligned columns under a heading (equal counts in the order a person reads, reads_before),
/// #, CANDIDATE, SPONSORSHIPS, DEPTS, MAX, COUNTED, QUALIFIED
/// (yes or no; with several feeds the date the candidate first qualified, or no), then a
/// paragraph saying how many qualify and what the columns mean; in the user's language, the
/// numbers written as `grouping` says (none: plain digits). Names pass through shown_text. So
/// that the lines fit `columns` (kAll: no limit), the names are cut with "…" to 16 columns, then
/// MAX, DEPTS and COUNTED are left out in that order (which the paragraph says), then the names
/// are cut down to the width of their heading; they get back whatever room is left. The
/// paragraph is wrapped to the width (79 when kAll).
std::string format_qualify_text(const client::QualifyReport& report, std::size_t columns,
                                const client::DigitGrouping& grouping = {});

/// One JSON object and "\n", the same in every language: {"feeds": [...], "published": [...],
/// "candidates": [{"candidate", "sponsorships", "departements", "most_from_one", "counted",
/// "qualifies", "first_qualified_in" (a feed or null), "first_qualified_on" (its date or null)},
/// ...]}, the feeds in the order of publication, the candidates in table order.
std::string format_qualify_json(const client::QualifyReport& report);

}  // namespace kestrand::ctl
