// SPDX-License-Identifier: GPL-3.0-or-later
// What can be known of the service without asking it anything (nothing here starts it): who owns
// its name on the session bus, the state of its systemd user unit through the user manager's
// D-Bus API, and its last lines in the journal. Each reader gives what it found, or why it could
// not know (the reason, in the user's language). Blocking calls, on the calling thread.
#pragma once

#include <systemd/sd-bus.h>
#include <cstdint>
#include <ctime>
#include <expected>
#include <optional>
#include <string>

namespace kestrand::client {

inline constexpr const char* kServiceUnit = "kestrand.service";

struct NameState {
  bool owned = false;
  std::optional<std::uint32_t> pid;  // the owner's process, when the bus says
  std::optional<std::time_t> since;  // when that process started, when /proc says
  bool activatable = false;          // the bus can start the service (an activation file)
};

/// The name's owner, from the bus (GetNameOwner, GetConnectionUnixProcessID,
/// ListActivatableNames). Error: the bus's reason.
std::expected<NameState, std::string> read_name_state(sd_bus* bus);

struct UnitState {
  std::string load_state;    // "loaded", "not-found"...
  std::string active_state;  // "active", "inactive", "failed"...
  std::string sub_state;     // "running", "dead"...
  std::string result;        // "success", "exit-code"...
  std::uint32_t main_pid = 0;
  std::optional<std::time_t> since;  // when it entered its state, as systemctl status tells
};

/// The unit's state from the user manager (org.freedesktop.systemd1 on the session bus). Error:
/// why it cannot be known (no user manager on this bus, or its refusal).
std::expected<UnitState, std::string> read_unit_state(sd_bus* bus);

struct JournalLine {
  std::time_t when;
  std::string text;  // as written, not yet made safe to show
};

struct JournalState {
  std::optional<JournalLine> last_update;   // the service's last "Updated !"
  std::optional<JournalLine> last_failure;  // its last other line, or the manager's last warning
};

/// The last lines of the unit in the journals this user may read (the service's own lines and
/// the user manager's about it, this user's only). Error: why they cannot be known (no journal
/// this user may read).
std::expected<JournalState, std::string> read_journal_state();

}  // namespace kestrand::client
