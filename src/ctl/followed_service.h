// SPDX-License-Identifier: GPL-3.0-or-later
// kestrand followed on the session bus through sd-bus, for the commands that read its table: the
// owner of its name tracked (NameOwnerChanged, GetNameOwner), CountsUpdated taken from that owner
// alone (any peer may send one), and what was seen and read fed to a client::FollowedTable,
// which says what to show. Runs on the thread that runs the bus; not thread-safe.
#pragma once

#include <systemd/sd-bus.h>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "bus/bus_handles.h"
#include "client/followed_table.h"
#include "client/service_reply.h"

namespace kestrand::ctl {

class FollowedService {
 public:
  /// Subscribes to the changes of the name's owner and to CountsUpdated, then asks who owns the
  /// name: subscribed first, so that no change in between goes unseen. Blocks. Error: the line
  /// to report.
  static std::expected<std::unique_ptr<FollowedService>, std::string> follow(sd_bus* bus);

  FollowedService(const FollowedService&) = delete;
  FollowedService& operator=(const FollowedService&) = delete;

  /// Reads the table (GetCounts) into the followed table. With `activate` the call starts
  /// kestrand by D-Bus activation when nobody owns the name (its owner is then new); without, it
  /// starts nothing. Returns whether the table shown changed (FollowedTable::table_read). Error:
  /// what the failure means; the table shown stays, and a failure that says nobody owns the name
  /// is the owner's departure. Blocks.
  std::expected<bool, client::ServiceFailure> read(bool activate);

  /// Whether what the bus brought since the last call asks for a read: the owner sent
  /// CountsUpdated, or a new owner came. Clears it.
  bool take_read_due();

  sd_bus* bus() const { return bus_; }
  const client::FollowedTable& table() const { return table_; }

  /// Whether the name's owner is new: it took the name while this follower followed it, or this
  /// follower's read started it. A new owner without a table is starting (its first download).
  bool owner_is_new() const { return owner_is_new_; }

 private:
  explicit FollowedService(sd_bus* bus) : bus_(bus) {}
  static int on_owner_changed(sd_bus_message* message, void* userdata, sd_bus_error*);
  static int on_counts_updated(sd_bus_message* message, void* userdata, sd_bus_error*);
  void owner_came(std::string owner);
  void owner_left();

  sd_bus* bus_;
  BusSlotPtr owners_;
  BusSlotPtr updates_;
  std::optional<std::string> owner_;  // the unique name of the name's owner, as last seen
  bool owner_is_new_ = false;
  bool read_due_ = false;
  client::FollowedTable table_;
};

/// The milliseconds for poll(2) to wait on the bus's descriptor (sd_bus_get_fd, for
/// sd_bus_get_events): until the bus's next timeout or `deadline`, whichever is first; -1 for
/// neither.
int bus_poll_timeout(sd_bus* bus,
                     std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}  // namespace kestrand::ctl
