// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/notification_text.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "client/messages.h"
#include "client/number_text.h"
#include "client/ranking.h"
#include "client/shown_text.h"
#include "client/threshold.h"
#include "text/escape.h"

namespace kestrand::client {
namespace {

// Compares two tables and words the difference. notifications_for gathers the changed counts, lets
// their net sum decide whether gains or losses are listed, sorts them that way and writes the
// summary notification. A second pass over the new table adds one for each candidate that crossed
// the threshold.
constexpr std::size_t kListedChanges = 5;
constexpr std::size_t kNameColumns = 60;

struct Change {
  // A view of a key in one of the two tables, which must outlive the change.
  std::string_view candidate;
  std::uint32_t before;
  std::uint32_t now;
  // Widened before subtracting, since unsigned 3 - 5 would wrap instead of giving -2.
  std::int64_t by() const { return std::int64_t{now} - std::int64_t{before}; }
};

std::string shown_name(std::string_view candidate) {
  return truncated(shown_text(candidate), kNameColumns).text;
}

constexpr EscapeForm kMarkup = escape_form({{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}});

// Escaping comes last, on the finished body, so that cutting a name to its columns cannot split an
// entity.
std::string body_text(std::string_view text, bool markup) {
  if (!markup) return std::string(text);
  std::string out;
  append_escaped(out, text, kMarkup);
  return out;
}

std::uint32_t count_in(const CountsMap& counts, std::string_view candidate) {
  const auto found = counts.find(std::string(candidate));
  return found == counts.end() ? 0 : found->second;
}

}  // namespace

std::vector<Notification> notifications_for(const CountsMap& before, const CountsMap& now,
                                            bool markup) {
  std::vector<Change> changes;
  for (const auto& [candidate, count] : now) {
    const std::uint32_t was = count_in(before, candidate);
    if (was != count) changes.push_back({candidate, was, count});
  }
  for (const auto& [candidate, count] : before) {
    // Candidates in both tables were compared above; those left here fell to 0.
    if (!now.contains(candidate)) changes.push_back({candidate, count, 0});
  }
  if (changes.empty()) return {};

  std::int64_t net = 0;
  for (const Change& change : changes) net += change.by();
  const bool any_gain = std::any_of(changes.begin(), changes.end(),
                                    [](const Change& change) { return change.by() > 0; });
  // The body tells the way the total went: the largest gains, or for a drop (or changes without
  // a gain) the largest losses, so that it never lists gains under a total that fell.
  const bool gains = net > 0 || (net == 0 && any_gain);
  std::sort(changes.begin(), changes.end(), [gains](const Change& a, const Change& b) {
    // Negating losses puts the largest first, as -5 sorts as 5. Equal changes go by name, so the
    // order does not depend on how the maps iterate.
    const std::int64_t x = gains ? a.by() : -a.by();
    const std::int64_t y = gains ? b.by() : -b.by();
    return x != y ? x > y : a.candidate < b.candidate;
  });
  std::string body;
  std::size_t listed = 0;
  for (const Change& change : changes) {
    // The sort puts changes of the wanted sign first, so the first of another sign ends the list.
    if (listed == kListedChanges || (gains ? change.by() <= 0 : change.by() >= 0)) break;
    if (!body.empty()) body += '\n';
    body += shown_name(change.candidate) + " " + grouped_change(change.by());
    ++listed;
  }
  if (listed < changes.size()) {
    // Changes the other way count here too: +9, +2 and -1 list two lines, then one more.
    const std::size_t others = changes.size() - listed;
    body += '\n';
    body += fill(ntr("and {1} more", "and {1} more", others), {std::to_string(others)});
  }

  std::vector<Notification> out;
  out.push_back({Notification::Kind::gains,
                 net != 0 ? fill(tr("Sponsorships: {1}"), {grouped_change(net)})
                          : tr("Sponsorships: the counts changed"),
                 body_text(body, markup)});

  for (const auto& [candidate, count] : ranked(now)) {
    const std::uint32_t was = count_in(before, candidate);
    // Only the crossing counts: 498 to 503 is told, 503 to 510 is not.
    if (was >= kSponsorshipsNeeded || count < kSponsorshipsNeeded) continue;
    out.push_back({Notification::Kind::reached,
                   fill(tr("Sponsorships: {1} reached {2}"),
                        {shown_name(candidate), std::to_string(kSponsorshipsNeeded)}),
                   body_text(fill(ntr("{1} sponsorship ({2})", "{1} sponsorships ({2})", count),
                                  {grouped(count), grouped_change(std::int64_t{count} - was)}),
                             markup)});
  }
  return out;
}

}  // namespace kestrand::client
