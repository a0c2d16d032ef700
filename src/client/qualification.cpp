// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/qualification.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "client/ranking.h"
#include "counts/counts_map.h"

namespace kestrand::client {

// Tallies the records in one pass into a map from candidate to département to number, then folds
// each inner map into one Qualification and sorts the results. The map keys are views, so the text
// of the records must stay in place until the names are copied into the output. No records give an
// empty vector.
std::vector<Qualification> qualifications(const RecordList& records) {
  // Names and départements come from outside: keyed hashing, as for the service's table.
  using PerDepartement = std::unordered_map<std::string_view, std::uint32_t, CandidateHash>;
  std::unordered_map<std::string_view, PerDepartement, CandidateHash> by_candidate;
  for (const Signature& record : records) ++by_candidate[record.Candidat][record.Departement];

  std::vector<Qualification> out;
  out.reserve(by_candidate.size());
  for (const auto& [candidate, departements] : by_candidate) {
    Qualification q{
        std::string(candidate), 0, static_cast<std::uint32_t>(departements.size()), 0, 0, false};
    for (const auto& [departement, number] : departements) {
      q.sponsorships += number;
      q.most_from_one = std::max(q.most_from_one, number);
      // The cap applies to each département before the sum: 70 from one and 40 from another give
      // sponsorships 110, most_from_one 70 and counted 90.
      q.counted += std::min(number, kMostCountedFromOne);
    }
    q.qualifies = q.counted >= kSponsorshipsNeeded && q.departements >= kDepartementsNeeded;
    out.push_back(std::move(q));
  }
  std::sort(out.begin(), out.end(), [](const Qualification& a, const Qualification& b) {
    return ranks_before(a.sponsorships, a.candidate, b.sponsorships, b.candidate);
  });
  return out;
}

}  // namespace kestrand::client
