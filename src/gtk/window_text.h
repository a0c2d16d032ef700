// SPDX-License-Identifier: GPL-3.0-or-later
// What the window says, as text, apart from any widget: the sentence a screen reader reads for a
// row, the table's heading, the line that says a table is old, what the desktop's search shows of
// a candidate, and who qualifies in saved feeds. Names come in as the feed wrote them and go out
// through client::shown_text: never markup, no control or bidirectional formatting character.
// Pure functions, in the user's language (gettext), any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "client/followed_table.h"

namespace kestrand::gtk {

/// A sentence of the clients' library (no capital, no full stop) as a sentence on its own:
/// "kestrand did not answer" -> "kestrand did not answer." with its first letter in capitals
/// when it is a letter other than the k of kestrand, the program's name.
std::string as_sentence(std::string_view text);

/// The same as a title: its first letter in capitals as above, no full stop.
std::string as_title(std::string_view text);

/// A candidate's name as the window shows it: shown_text (escaped, plain text).
std::string shown_name(std::string_view candidate);

/// "2,636 sponsorships" (grouped as the locale groups digits).
std::string sponsorships_text(std::uint32_t count);

/// What a screen reader reads for one row: "1. PÉCRESSE Valérie: 2,636 sponsorships, 500
/// reached, +12 since the previous table."
std::string row_sentence(std::size_t rank, std::string_view candidate, std::uint32_t count,
                         std::optional<std::int64_t> change);

/// The bar's text alternative: "2,636 sponsorships, 2,136 above the 500 line" or "293
/// sponsorships, 207 short of the 500 line".
std::string bar_sentence(std::uint32_t count);

/// "12 of 64 candidates have reached 500".
std::string reached_summary(std::size_t reached, std::size_t candidates);

/// The time a table was read, or the line that says it is old and why: "Table read on
/// 2022-03-07 at 18:04:09", "Old table, read on ... at ...: kestrand left the bus at 18:10:00",
/// "Old table, read on ... at ...: kestrand is back since 18:12:00, without a table yet".
std::string table_time_line(const client::FollowedTable& table);

/// What the desktop's search shows under a candidate's name: "2,636 sponsorships · 500 reached".
std::string search_result_description(std::uint32_t count);

/// Where one candidate stands in saved feeds: "Qualifies since the publication of 2022-02-08",
/// "Qualifies" (one feed), or "Does not qualify: 293 counted of 500, 25 départements of 30".
std::string qualification_line(bool qualifies, std::optional<std::string_view> since,
                               std::uint32_t counted, std::uint32_t departements);

}  // namespace kestrand::gtk
