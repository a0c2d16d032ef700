// SPDX-License-Identifier: GPL-3.0-or-later
// The service's clients in the chaos soak. Readers are threads that follow CountsUpdated and call
// GetCounts over the private bus as desktop clients do, at random moments, and have every table
// they receive judged. The witness is asked between two cycles for the exact table and the number
// of signals so far.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bus/bus_handles.h"
#include "soak/chaos_feed.h"

namespace kestrand::test {
class PrivateBus;
}

namespace kestrand::soak {

/// Says what is wrong with a table a reader received, or nothing. Called from the readers'
/// threads.
using TableJudge = std::function<std::optional<std::string>(const Table&)>;
/// Takes a reader's complaint. Called from the readers' threads.
using Complaint = std::function<void(std::string)>;

class Readers {
 public:
  /// Starts `count` readers, each on a connection of its own, subscribed before its first call.
  Readers(const test::PrivateBus& bus, int count, TableJudge judge, Complaint complain);
  ~Readers();
  Readers(const Readers&) = delete;
  Readers& operator=(const Readers&) = delete;

  /// Stops the readers once each has made one more call, which brings in every signal sent
  /// before it. Return: the number of CountsUpdated each reader received.
  std::vector<std::uint64_t> stop();

  /// GetCounts calls made so far, by all readers.
  std::uint64_t calls() const { return calls_; }

  /// The service leaves the bus on purpose, for a while: a call that fails meanwhile, or that
  /// overlaps the absence in any way, is made again instead of complained of.
  void service_absent(bool absent) {
    absent_ = absent;
    ++absence_changes_;
  }

 private:
  void read(const test::PrivateBus& bus, std::uint64_t index);

  TableJudge judge_;
  Complaint complain_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> absent_{false};
  std::atomic<std::uint64_t> absence_changes_{0};
  std::atomic<std::uint64_t> calls_{0};
  std::vector<std::uint64_t> signals_;
  std::vector<std::thread> threads_;
};

class Witness {
 public:
  explicit Witness(const test::PrivateBus& bus);

  struct Seen {
    Table table;
    std::uint64_t signals;  // CountsUpdated received before the reply to the call
  };
  /// Calls GetCounts. Signals and the reply come from the same connection in order, so every
  /// signal sent before the call is counted. Throws when the call fails.
  Seen look();

 private:
  BusPtr bus_;
  BusSlotPtr match_;
  std::uint64_t signals_ = 0;
};

}  // namespace kestrand::soak
