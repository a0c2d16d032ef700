// SPDX-License-Identifier: GPL-3.0-or-later
#include "gtk/window_text.h"

#include "client/number_text.h"
#include "client/shown_text.h"
#include "client/threshold.h"
#include "client/time_text.h"
#include "gtk/messages.h"

namespace kestrand::gtk {

// Only an ASCII a to z first byte is changed, by plain arithmetic and without the locale, so a
// name starting with a UTF-8 "é" comes back as it was. Empty text stays empty.
std::string as_title(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z' && !out.starts_with("kestrand"))
    out[0] -= 'a' - 'A';
  return out;
}

// Text that already ends in a full stop gets no second one, and empty text stays empty rather than
// becoming a lone ".".
std::string as_sentence(std::string_view text) {
  std::string out = as_title(text);
  if (!out.empty() && !out.ends_with('.')) out += '.';
  return out;
}

std::string shown_name(std::string_view candidate) {
  return client::shown_text(candidate).text;
}

// The raw count picks the plural form; the text inserted is its grouped form.
std::string sponsorships_text(std::uint32_t count) {
  return fill(ntr("{1} sponsorship", "{1} sponsorships", count), {client::grouped(count)});
}

// The rank is written without digit grouping, unlike the count and the change.
std::string row_sentence(std::size_t rank, std::string_view candidate, std::uint32_t count,
                         std::optional<std::int64_t> change) {
  const std::string reached =
      client::reached_needed(count) ? tr("500 reached") : tr("500 not reached");
  const std::string head =
      fill(tr("{1}. {2}: {3}, {4}"),
           {std::to_string(rank), shown_name(candidate), sponsorships_text(count), reached});
  // An unknown change and a change of zero read the same. The head carries no full stop because
  // the pattern below continues it with a comma.
  if (!change || *change == 0) return head + ".";
  return fill(tr("{1}, {2} since the previous table."), {head, client::grouped_change(*change)});
}

std::string bar_sentence(std::uint32_t count) {
  // Widened to signed 64 bits before subtracting, so 293 gives -207 instead of wrapping round.
  // Exactly 500 gives 0 and reads as "0 above".
  const std::int64_t from_line = std::int64_t{count} - client::kSponsorshipsNeeded;
  if (from_line >= 0)
    return fill(tr("{1}, {2} above the 500 line"),
                {sponsorships_text(count), client::grouped(static_cast<std::uint64_t>(from_line))});
  // Here from_line is negative, so negating it first makes the unsigned cast exact: -207 becomes
  // 207.
  return fill(tr("{1}, {2} short of the 500 line"),
              {sponsorships_text(count), client::grouped(static_cast<std::uint64_t>(-from_line))});
}

// The plural follows the total, not the number that reached 500: 1 of 64 still takes the plural
// form.
std::string reached_summary(std::size_t reached, std::size_t candidates) {
  return fill(ntr("{1} of {2} candidate has reached 500", "{1} of {2} candidates have reached 500",
                  candidates),
              {client::grouped(reached), client::grouped(candidates)});
}

// Without a read time the line is empty, whatever the presence. The away and back cases rely on
// the table holding the matching time, which they dereference untested.
std::string table_time_line(const client::FollowedTable& table) {
  if (!table.read_at()) return {};
  const std::string date = client::local_date(*table.read_at());
  const std::string time = client::local_time(*table.read_at());
  switch (table.presence()) {
    case client::Presence::away:
      return fill(tr("Old table, read on {1} at {2}: kestrand left the bus at {3}"),
                  {date, time, client::local_time(*table.away_since())});
    case client::Presence::back:
      return fill(tr("Old table, read on {1} at {2}: kestrand is back since {3}, without a "
                     "table yet"),
                  {date, time, client::local_time(*table.back_since())});
    // Both fall through to the plain line below, which calls the table neither old nor current.
    case client::Presence::waiting:
    case client::Presence::live:
      break;
  }
  return fill(tr("Table read on {1} at {2}"), {date, time});
}

std::string search_result_description(std::uint32_t count) {
  return fill(tr("{1} · {2}"),
              {sponsorships_text(count),
               client::reached_needed(count) ? tr("500 reached") : tr("500 not reached")});
}

// The figures are used only when the candidate does not qualify. Both are then given, even if just
// one falls short, as with 600 counted of 500 but 25 départements of 30.
std::string qualification_line(bool qualifies, std::optional<std::string_view> since,
                               std::uint32_t counted, std::uint32_t departements) {
  if (qualifies) {
    if (!since) return tr("Qualifies");
    return fill(tr("Qualifies since the publication of {1}"), {*since});
  }
  return fill(tr("Does not qualify: {1} counted of {2}, {3} départements of {4}"),
              {client::grouped(counted), client::grouped(client::kSponsorshipsNeeded),
               client::grouped(departements), client::grouped(client::kDepartementsNeeded)});
}

}  // namespace kestrand::gtk
