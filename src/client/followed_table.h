// SPDX-License-Identifier: GPL-3.0-or-later
// The table a front end follows while kestrand comes and goes on the bus: the table to show, the
// one before it, when it was read, and whether it is live, old or not there yet. A pure state
// machine: the front end's bus binding feeds it what it saw (the name's owner left or came, a
// CountsUpdated from the owner, a table read) with the time, and draws what it holds. No bus, no
// clock, no I/O; not thread-safe.
#pragma once

#include <ctime>
#include <optional>

#include "counts/counts_map.h"

namespace kestrand::client {

enum class Presence {
  waiting,  // no table yet: kestrand is starting, or has not finished its first download
  live,     // the table kestrand serves now
  away,     // kestrand left the bus: the table shown (if any) is old, since away_since
  back,     // kestrand is back since back_since, without a table yet: the table shown is old
};

class FollowedTable {
 public:
  /// The name has had no owner since this front end began to follow it: waiting, with no table.
  FollowedTable() = default;

  /// The name's owner left the bus at `now`. From live, waiting or back: away (a later departure
  /// while already away changes nothing).
  void owner_left(std::time_t now);

  /// The name has a new owner at `now` (a new kestrand: it has sent no CountsUpdated yet). With a
  /// table shown: back, the table old (an owner that took the name from a live one without
  /// leaving it first counts as a departure at `now` too); with none: waiting.
  void owner_came(std::time_t now);

  /// A CountsUpdated came from the name's current owner: the next table read is the table, even
  /// an empty one.
  void counts_updated();

  /// A GetCounts reply read at `now`. It replaces the table shown, which becomes the previous
  /// one, and makes it live, unless it is empty and the current owner has sent no CountsUpdated
  /// yet (client::table_state: kestrand has no table yet): then what is shown stays as it was
  /// (old while away or back, nothing while waiting). Returns whether the table shown changed.
  bool table_read(CountsMap counts, std::time_t now);

  Presence presence() const { return presence_; }
  /// The table to show: none before the first table.
  const std::optional<CountsMap>& current() const { return current_; }
  /// The table before `current`, for each candidate's change: none before the second.
  const std::optional<CountsMap>& previous() const { return previous_; }
  /// When `current` was read.
  std::optional<std::time_t> read_at() const { return read_at_; }
  /// When kestrand left the bus (away and back).
  std::optional<std::time_t> away_since() const { return away_since_; }
  /// When kestrand came back (back).
  std::optional<std::time_t> back_since() const { return back_since_; }

 private:
  Presence presence_ = Presence::waiting;
  bool updated_by_owner_ = false;
  std::optional<CountsMap> current_;
  std::optional<CountsMap> previous_;
  std::optional<std::time_t> read_at_;
  std::optional<std::time_t> away_since_;
  std::optional<std::time_t> back_since_;
};

}  // namespace kestrand::client
