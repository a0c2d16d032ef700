// SPDX-License-Identifier: GPL-3.0-or-later
// Who has the sponsorships a candidacy needs in one feed, by the rule of threshold.h. A département
// is a distinct `Departement` value of the feed, byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/threshold.h"
#include "feed/record_list.h"

namespace kestrand::client {

struct Qualification {
  std::string candidate;
  std::uint32_t sponsorships;   // records naming the candidate
  std::uint32_t departements;   // distinct Departement values among them
  std::uint32_t most_from_one;  // the largest number from one Departement
  std::uint32_t counted;        // the sum over départements of min(number, 50)
  bool qualifies;               // counted >= 500 and departements >= 30

  friend bool operator==(const Qualification&, const Qualification&) = default;
};

/// One entry per candidate of `records`, most sponsored first, then by candidate bytewise (the
/// order of the printed table). Fails only by std::bad_alloc.
std::vector<Qualification> qualifications(const RecordList& records);

}  // namespace kestrand::client
