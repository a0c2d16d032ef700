// SPDX-License-Identifier: GPL-3.0-or-later
// The feeds of the chaos soak. Every cycle has a table of counts of its own, derived from the seed
// and the cycle number alone, so whoever holds a table can tell which feed it came from and check
// it whole. The same table can be written in every encoding the service decodes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>

namespace kestrand::soak {

using Rng = std::mt19937_64;

/// A number from lo to hi, both included (the same on every machine for one seed).
std::uint64_t pick(Rng& rng, std::uint64_t lo, std::uint64_t hi);
/// True with probability 1/n.
bool one_in(Rng& rng, std::uint64_t n);

/// Candidate (UTF-8) to number of records.
using Table = std::map<std::string, std::uint32_t>;

struct CycleTable {
  Table table;                     // never empty; every name starts with the cycle number
  bool fits_windows_1252 = false;  // every character has a windows-1252 byte
};

/// The table of the feed served on `cycle`. Pure.
CycleTable table_for(std::uint64_t seed, std::uint64_t cycle);

/// The cycle a non-empty table claims to come from (the number its first name starts with).
std::optional<std::uint64_t> claimed_cycle(const Table& table);

enum class Encoding {
  utf8,           // no mark; content-type utf-8, none, or a label nobody knows
  utf8_bom,       // EF BB BF, whatever the content-type says
  windows_1252,   // one of its labels in the charset parameter
  utf16le_bom,    // FF FE, whatever the content-type says
  utf16be_bom,    // FE FF
  utf16le_label,  // no mark, charset=utf-16le (or utf-16)
  utf16be_label,  // no mark, charset=utf-16be
};

struct FeedBody {
  std::string bytes;
  std::string content_type;  // empty: the response has no content-type
};

/// The feed of `table` as JSON text (UTF-8): its records in a shuffled order, in object form
/// (keys in any order, sometimes with an unknown key) or array form, non-ASCII characters
/// sometimes written as \u escapes.
std::string feed_json(const Table& table, Rng& rng);

/// A text that parse_feed must refuse, made from the feed of `table` (cut short, a field missing
/// or twice, a number for a name, a trailing comma or trailing characters).
std::string bad_feed_json(const Table& table, Rng& rng);

/// `json` encoded as `encoding`, with a content-type that lets the service decode it.
/// windows_1252 needs a table that fits it.
FeedBody encode_feed(const std::string& json, Encoding encoding, Rng& rng);

/// An encoding at random, windows_1252 only when `fits_windows_1252`.
Encoding any_encoding(Rng& rng, bool fits_windows_1252);

}  // namespace kestrand::soak
