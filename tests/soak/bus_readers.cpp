// SPDX-License-Identifier: GPL-3.0-or-later
#include "soak/bus_readers.h"

#include <stdexcept>

#include "support/bus_client.h"
#include "support/private_bus.h"

namespace kestrand::soak {
namespace {

// Runs inside sd_bus_process, on the thread that owns the connection, so the counter need not be
// atomic. Returning 0 lets other handlers see the message as well.
int count_signal(sd_bus_message*, void* counter, sd_bus_error*) {
  ++*static_cast<std::uint64_t*>(counter);
  return 0;
}

// The match keeps the counter's address, so the counter must outlive the returned slot.
BusSlotPtr follow_counts_updated(sd_bus* bus, std::uint64_t* counter) {
  sd_bus_slot* slot = nullptr;
  // Synchronous: the match is in place when this returns, before the first call.
  if (sd_bus_match_signal(bus, &slot, nullptr, kObjectPath, kCountsInterface, "CountsUpdated",
                          count_signal, counter) < 0)
    throw std::runtime_error("cannot subscribe to CountsUpdated");
  return BusSlotPtr(slot);
}

Table as_table(const std::map<std::string, std::uint32_t>& counts) {
  return Table(counts.begin(), counts.end());
}

}  // namespace

// signals_ has its full size before the first thread starts, and each thread writes only its own
// element. The threads hold `bus` by reference, so it must outlive them.
Readers::Readers(const test::PrivateBus& bus, int count, TableJudge judge, Complaint complain)
    : judge_(std::move(judge)), complain_(std::move(complain)), signals_(count, 0) {
  for (int i = 0; i < count; ++i) threads_.emplace_back([this, &bus, i] { read(bus, i); });
}

Readers::~Readers() {
  stop();
}

// Can be called again, as the destructor does: threads already joined are skipped. signals_ is
// read only after the joins.
std::vector<std::uint64_t> Readers::stop() {
  stopping_ = true;
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
  return signals_;
}

void Readers::read(const test::PrivateBus& bus, std::uint64_t index) {
  try {
    BusPtr connection = bus.connect();
    std::uint64_t signals = 0;
    BusSlotPtr match = follow_counts_updated(connection.get(), &signals);
    Rng rng(index + 1);
    // The table can only move on: a later call never answers an earlier feed.
    std::optional<std::uint64_t> latest;
    std::optional<Table> wrong_table;  // the last one complained of, which is not told twice
    for (bool last = false; !last;) {
      // Read before the call, so the final pass makes a whole call after the stop was seen.
      last = stopping_;
      // Comparing this count afterwards catches an absence that began and ended during the call,
      // when absent_ is false both times: 4 before and 6 after, for example.
      const std::uint64_t changes = absence_changes_;
      const bool absent = absent_;
      std::optional<Table> answered;
      try {
        answered = as_table(test::get_counts(connection.get()));
      } catch (const std::exception&) {
        if (!absent && !absent_ && changes == absence_changes_) throw;
        // A call excused by an absence cannot be the last one, so the loop goes on until a call
        // succeeds.
        last = false;
        continue;
      }
      const Table& table = *answered;
      ++calls_;
      if (auto wrong = judge_(table); wrong && table != wrong_table) {
        complain_("reader " + std::to_string(index) + ": " + *wrong);
        wrong_table = table;
      }
      const std::optional<std::uint64_t> cycle = claimed_cycle(table);
      // An empty table after a filled one also counts as going back. With latest at 7, a table of
      // cycle 7 or 9 passes, while cycle 6 or an empty table is complained of.
      if (latest && (!cycle || *cycle < *latest))
        complain_("reader " + std::to_string(index) + ": the table went back from cycle " +
                  std::to_string(*latest) + " to " + (cycle ? std::to_string(*cycle) : "empty"));
      if (cycle) latest = cycle;
      // Signals that arrived during the blocking call are only queued; this loop runs count_signal
      // for them.
      while (sd_bus_process(connection.get(), nullptr) > 0) {
      }
      // Until a signal comes, or a moment at random.
      if (!last) sd_bus_wait(connection.get(), pick(rng, 0, 1000));
    }
    // Reached only on a normal end: a reader stopped by an exception leaves its 0.
    signals_[index] = signals;
  } catch (const std::exception& error) {
    complain_("reader " + std::to_string(index) + " stopped: " + error.what());
  }
}

Witness::Witness(const test::PrivateBus& bus) : bus_(bus.connect()) {
  match_ = follow_counts_updated(bus_.get(), &signals_);
}

// The count is cumulative since construction. Queued signals are processed after the reply and
// before signals_ is read, otherwise it would lag behind the table.
Witness::Seen Witness::look() {
  Table table = as_table(test::get_counts(bus_.get()));
  while (sd_bus_process(bus_.get(), nullptr) > 0) {
  }
  return {std::move(table), signals_};
}

}  // namespace kestrand::soak
