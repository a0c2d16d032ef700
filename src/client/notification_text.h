// SPDX-License-Identifier: GPL-3.0-or-later
// What a front end tells the desktop about one update of the table (`kestrandctl watch
// --notify`): the largest gains, and every candidate that reached 500. Names pass through
// shown_text, so none can carry a control or bidirectional formatting character into a
// notification.
#pragma once

#include <string>
#include <vector>

#include "counts/counts_map.h"

namespace kestrand::client {

struct Notification {
  enum class Kind { gains, reached };
  Kind kind;
  std::string summary;
  std::string body;

  friend bool operator==(const Notification&, const Notification&) = default;
};

/// The notifications for an update from `before` to `now` (a candidate absent from a table
/// counts 0 there), in the user's language, each saying what it is about; none when no count
/// changed. First the summary: "Sponsorships: +N" or "Sponsorships: −N" (the net change;
/// "Sponsorships: the counts changed" when it is 0), body one line "CANDIDATE +N" for each of the
/// five largest changes the way the total went (the largest gains; for a drop, or changes that
/// cancel out without a gain, the largest losses), then "and N more" when others changed. Then,
/// in table order, one `reached` notification per candidate that went from under 500 to 500 or
/// more: summary "Sponsorships: CANDIDATE reached 500", body "N sponsorships (+N)". Numbers are
/// written as the locale does ("2 636", the typographic minus: client/number_text.h). Names are
/// cut to 60 columns. With `markup` (the server reads bodies as markup) "&", "<" and ">" in bodies
/// are written as entities; summaries are plain text either way.
std::vector<Notification> notifications_for(const CountsMap& before, const CountsMap& now,
                                            bool markup);

}  // namespace kestrand::client
