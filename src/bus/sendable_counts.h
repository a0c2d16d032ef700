// SPDX-License-Identifier: GPL-3.0-or-later
// What a D-Bus message can carry of a table of counts: the strings sd-bus accepts and the array
// size the bus accepts. The service checks a feed's table against this before it accepts the feed,
// so that GetCounts can always answer it.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand {

/// The largest array that a D-Bus message may hold (64 MiB): a bus daemon that receives a bigger
/// one drops the whole connection that sent it.
inline constexpr std::size_t kMaxBusArrayBytes = std::size_t{1} << 26;

/// Whether `text` can be a D-Bus string as sd-bus sends one: valid UTF-8 without NUL, surrogates or
/// noncharacters (U+FDD0 to U+FDEF, and U+FFFE and U+FFFF of every plane). Error: why not.
std::expected<void, std::string> check_bus_string(std::string_view text);

/// The bytes of an a{su} array in a message, from its first entry to the end of its last, as the
/// entries are added one by one.
class CountsArraySize {
 public:
  void add(std::string_view candidate);
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t bytes_ = 0;
};

/// Whether GetCounts can answer the table that `candidates` (one per record, repeats allowed)
/// would make, without making it: every candidate a D-Bus string, and the array within
/// `max_array_bytes` (the bus's limit; tests shrink it). The names are sorted in place to count
/// each once. Error: why not, in words for the line that refuses the feed.
std::expected<void, std::string> check_sendable(std::vector<std::string_view>& candidates,
                                                std::size_t max_array_bytes = kMaxBusArrayBytes);

}  // namespace kestrand
