// SPDX-License-Identifier: GPL-3.0-or-later
// WriteQueue: what the connection has handed to sd-bus and the bus has not taken yet, counted in
// messages and in bytes, against a bound. sd-bus's own queue has no limit: a client that never
// reads its replies makes the bus daemon stop reading from us, and every reply would then wait in
// our memory. While the bound is reached the connection takes no new calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace kestrand {

/// What a reply's header and small body take beside its payload, as counted against the bound.
inline constexpr std::size_t kReplyOverheadBytes = 256;

/// The bytes counted for a reply whose sending returned `sent` (an sd-bus result) with a body of
/// about `payload` bytes: none when it was not queued.
inline std::size_t queued_reply_bytes(int sent, std::size_t payload = 0) {
  return sent < 0 ? 0 : kReplyOverheadBytes + payload;
}

/// The bound. A reply that alone passes it still goes out: the bound holds back the next calls.
struct WriteBound {
  std::size_t bytes = std::size_t{16} << 20;  // 16 MiB
  std::size_t messages = 4096;
  /// Calls read while the bound was reached, answered once it clears; the next ones are refused.
  /// Few: they are most likely the calls of the client that does not read.
  std::size_t parked_calls = 4;
};

/// A snapshot, for tests and diagnostics.
struct WriteQueueState {
  std::uint64_t messages = 0;  // sd-bus's count
  std::size_t bytes = 0;       // our estimate of them
  std::size_t parked_calls = 0;
  bool full = false;
};

/// Not thread-safe: used on the strand that owns the connection.
class WriteQueue {
 public:
  explicit WriteQueue(WriteBound bound = {}) : bound_(bound) {}

  /// A message of about `bytes` went into sd-bus's queue (0: nothing was queued).
  void queued(std::size_t bytes);
  /// sd-bus now holds `messages` messages unwritten (sd_bus_get_n_queued_write): the oldest of
  /// those counted here have gone out. sd-bus writes them in the order they were queued.
  void written_down_to(std::uint64_t messages);

  /// Whether the bound is reached: no new call is taken until it clears.
  bool full() const { return bytes_ >= bound_.bytes || messages_ >= bound_.messages; }
  const WriteBound& bound() const { return bound_; }
  std::size_t bytes() const { return bytes_; }
  std::uint64_t messages() const { return messages_; }

 private:
  WriteBound bound_;
  std::deque<std::size_t> sizes_;  // of the messages still queued, oldest first
  std::size_t bytes_ = 0;
  std::uint64_t messages_ = 0;
};

}  // namespace kestrand
