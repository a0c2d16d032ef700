// SPDX-License-Identifier: GPL-3.0-or-later
// The window's binding to kestrand over GDBus, in GLib's main loop: it follows the name's owner,
// takes CountsUpdated from the current owner only, and calls GetCounts (starting kestrand by D-Bus
// activation) at the start, on every update and when a new owner comes; what it sees drives a
// client::FollowedTable. Subscribes before it calls, so no update is missed. Runs on the thread of
// the main context it was made on; not thread-safe.
#pragma once

#include <gio/gio.h>
#include <sigc++/signal.h>
#include <optional>
#include <string>

#include "client/followed_table.h"
#include "client/service_reply.h"

namespace kestrand::gtk {

class CountsFollower {
 public:
  /// Follows kestrand on `connection` (nullptr: there is no session bus, which is then the
  /// failure). Starts nothing before start().
  explicit CountsFollower(GDBusConnection* connection, std::string no_bus_detail = {});
  ~CountsFollower();
  CountsFollower(const CountsFollower&) = delete;
  CountsFollower& operator=(const CountsFollower&) = delete;

  /// Subscribes to CountsUpdated and to the name's owner, then calls GetCounts. Once.
  void start();
  /// Calls GetCounts again, starting kestrand if it is not running (a person asked to).
  void refresh();

  /// Emitted after every change of what the follower holds (its table, its presence, its
  /// failure, a call on its way).
  sigc::signal<void()>& signal_changed() { return changed_; }

  const client::FollowedTable& table() const { return table_; }
  /// The last call's failure, until a table is read.
  const std::optional<client::ServiceFailure>& failure() const { return failure_; }
  /// Whether kestrand had no owner on the bus when this front end first looked (its call then
  /// started it): the waiting sentence says so.
  bool just_started() const { return just_started_; }
  /// Whether a GetCounts call is on its way.
  bool calling() const { return calls_ > 0; }

 private:
  static void on_counts_updated(GDBusConnection*, const char* sender, const char*, const char*,
                                const char*, GVariant*, gpointer self);
  static void on_name_appeared(GDBusConnection*, const char*, const char* owner, gpointer self);
  static void on_name_vanished(GDBusConnection*, const char*, gpointer self);
  static void on_reply(GObject* source, GAsyncResult* result, gpointer self);

  void call_get_counts();
  void changed();

  GDBusConnection* connection_;
  GCancellable* cancellable_;
  client::FollowedTable table_;
  std::optional<client::ServiceFailure> failure_;
  sigc::signal<void()> changed_;
  std::string owner_;  // the name's current owner (a unique name), empty when none
  bool owner_known_ = false;
  bool just_started_ = false;
  int calls_ = 0;
  guint subscription_ = 0;
  guint watch_ = 0;
};

/// The table of a GetCounts reply whose body is `reply`, or what it means when it is not a table.
std::optional<CountsMap> counts_of_reply(GVariant* reply);

/// What a GDBus error of a call to kestrand means (service_reply.h).
client::ServiceFailure failure_of_gerror(const GError* error);

}  // namespace kestrand::gtk
