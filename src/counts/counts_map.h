// SPDX-License-Identifier: GPL-3.0-or-later
// The table of sponsorships per candidate, and its making from a record list. Keys are hashed with
// a keyed SipHash-1-3 so that no one can predict the table's order or choose colliding names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "feed/record_list.h"

namespace kestrand {

/// SipHash-1-3 of the bytes with a 128-bit key. The key is drawn from getrandom() once per process;
/// every default-constructed hasher takes the next key of a sequence from it (the first half is
/// incremented), so two maps never share a key, while a copy keeps the key of its source.
class CandidateHash {
 public:
  CandidateHash();
  CandidateHash(std::uint64_t k0, std::uint64_t k1) : k0_(k0), k1_(k1) {}

  std::size_t operator()(std::string_view text) const noexcept;

  friend bool operator==(const CandidateHash&, const CandidateHash&) = default;

 private:
  std::uint64_t k0_;
  std::uint64_t k1_;
};

/// Candidate text, exactly as read, to the number of records naming it (never 0).
using CountsMap = std::unordered_map<std::string, std::uint32_t, CandidateHash>;

/// Counts the records per `Candidat`, in one pass; the new map has a fresh hash key.
/// Return: the map; its values add up to records.size(). Fails only by std::bad_alloc.
CountsMap build_counts(const RecordList& records);

}  // namespace kestrand
