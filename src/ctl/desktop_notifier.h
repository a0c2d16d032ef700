// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop notifications through org.freedesktop.Notifications on the session bus, for
// `kestrandctl watch --notify`. Notify calls are sent without waiting for their replies, so a slow
// or missing server never holds the watch up; the first failure becomes one warning.
// Runs on the thread that runs the bus; not thread-safe.
#pragma once

#include <systemd/sd-bus.h>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bus/bus_handles.h"
#include "client/notification_text.h"

namespace kestrand::ctl {

class DesktopNotifier {
 public:
  /// Asks the server for its capabilities: blocks for its reply (at most 5 seconds). When no
  /// server answers, that is the warning; later notifications are still sent.
  explicit DesktopNotifier(sd_bus* bus);
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  /// Whether the server reads notification bodies as markup ("body-markup").
  bool markup() const { return markup_; }

  /// Sends Notify (app "Kestrand" with the hint desktop-entry "org.brevink.Kestrand", the icon
  /// "kestrand", no actions, the server's own timeout) and returns at once; the reply is handled
  /// inside sd_bus_process. A `gains` notification replaces the previous one that the server has
  /// shown.
  void notify(const client::Notification& notification);

  /// The warning about the first failure (the server missing, failing to start, silent or
  /// refusing), in the person's language with what the server said escaped, once in the life of
  /// the notifier; nullopt before a failure and after the warning was taken.
  std::optional<std::string> take_warning();

 private:
  static int on_reply(sd_bus_message* reply, void* userdata, sd_bus_error*);
  // Keeps the warning about the first failure, a sentence that says what it means: `error` is
  // the D-Bus error that came back, or nullptr for a failure here (`negative_errno`).
  void fail(int negative_errno, const sd_bus_error* error);

  sd_bus* bus_;
  bool markup_ = false;
  bool failed_ = false;
  std::optional<std::string> warning_;
  std::uint32_t gains_id_ = 0;
  // Calls in flight; dropping a slot cancels its call, so no reply reaches a notifier that is gone.
  std::vector<BusSlotPtr> pending_;
  std::set<sd_bus_slot*> answered_;
  std::set<sd_bus_slot*> gains_calls_;
};

}  // namespace kestrand::ctl
