// SPDX-License-Identifier: GPL-3.0-or-later
// What the service's answers mean, whichever D-Bus binding carried them: the type check of a
// GetCounts reply, the errors that say kestrand is absent, failed to start or did not answer, and
// a table that is not there yet because kestrand is starting. Each case has one sentence in the
// person's language, so that no raw D-Bus error text is ever shown alone. Pure functions of the
// names and texts a binding hands over: no bus, no I/O, any thread.
//
// kestrandctl's binding is sd-bus (client/counts_client.h). A GDBus binding (the window, in
// GLib's main loop, in src/gtk/) calls the same functions with what GDBus gives:
// - the reply: g_dbus_connection_call(..., "GetCounts", nullptr, nullptr /* no reply type: the
//   check is ours */, ...); then is_counts_reply(g_variant_get_type_string(reply)), where the
//   body of a right reply is "(a{su})";
// - an error: when g_dbus_error_is_remote_error(error), failure_of_error(
//   g_dbus_error_get_remote_error(error), message after g_dbus_error_strip_remote_error(error));
//   a local G_IO_ERROR_TIMED_OUT is ServiceProblem::no_answer, any other local error
//   ServiceProblem::call_failed, with error->message as the detail;
// - a table: table_state(counts, whether a CountsUpdated came from the name's current owner).
// Then failure_text() or the sentences below are what the person reads.
#pragma once

#include <string>
#include <string_view>

#include "counts/counts_map.h"

namespace kestrand::client {

enum class ServiceProblem {
  no_session_bus,   // the session bus cannot be used (no address, refused, lost)
  absent,           // nobody owns the name and the bus cannot start kestrand: not installed there
  failed_to_start,  // the bus knows how to start kestrand (installed) but starting it failed
  no_answer,        // no reply in time, or the owner left the bus before it answered
  wrong_reply,      // a reply that is not a table of counts: not kestrand's answer
  refused,          // any other error reply from the owner of the name
  call_failed,      // the call could not be made or its reply not read, here
};

struct ServiceFailure {
  ServiceProblem problem;
  std::string detail;  // what the bus, the peer or the system said, as it came: outside input

  friend bool operator==(const ServiceFailure&, const ServiceFailure&) = default;
};

/// Whether an error reply, by its D-Bus name, says that nobody owns the name called and that the
/// bus will not start anyone for it: ServiceUnknown (a call to the name) and NameHasNoOwner (a
/// question about it, such as GetNameOwner). The one test of an absent service.
bool says_absent(std::string_view error_name);

/// The problem that an error reply to a call on the service's name means, by the error's D-Bus
/// name: says_absent, absent; org.freedesktop.DBus.Error.Spawn.* (the bus
/// started a program that failed) and org.freedesktop.systemd1.* (the user manager could not
/// start the unit), failed_to_start; NoReply, Timeout and TimedOut (activation that did not end
/// in time), no_answer; any other name, refused; no name (a local failure), call_failed.
ServiceProblem problem_of_error(std::string_view error_name);

/// Whether an error reply says that the bus tried to start the destination by D-Bus activation
/// and the program it ran failed (org.freedesktop.DBus.Error.Spawn.*): for any destination, an
/// activation file whose program cannot run.
bool is_spawn_failure(std::string_view error_name);

/// problem_of_error(error_name), with `message` as the detail.
ServiceFailure failure_of_error(std::string_view error_name, std::string_view message);

/// Whether a GetCounts reply whose body has the D-Bus signature `signature` carries a table:
/// "a{su}", or "(a{su})" as GVariant writes a body. Anything else is ServiceProblem::wrong_reply.
bool is_counts_reply(std::string_view signature);

/// The one sentence that tells a person what `problem` means, in their language, in the form of
/// an error message (no capital, no full stop: "kestrand is not running on the session bus").
/// It holds no text from outside.
std::string problem_sentence(ServiceProblem problem);

/// The line to show for `failure`: its sentence, then ": " and the detail made safe to show
/// (shown_text) where the detail helps (not for absent, nor an empty detail).
std::string failure_text(const ServiceFailure& failure);

/// What a table read from the service is. The service's table is empty until its first download
/// of the feed is accepted, and then CountsUpdated goes out: an empty table read before any
/// CountsUpdated from the name's current owner is not yet a table.
enum class TableState {
  table,                   // the table, to show as it is (empty only after an update said so)
  first_download_pending,  // kestrand is starting: no table yet
};

/// The state of `counts` read from the service, given whether a CountsUpdated has come from the
/// name's current owner since it took the name (a client that has just seen the name change
/// hands, or has just started kestrand, has seen none).
TableState table_state(const CountsMap& counts, bool updated_by_current_owner);

/// The sentence for a table not there yet, in the person's language: `just_started` when this
/// client's call started kestrand (D-Bus activation: StartServiceByName answered 1, or the name
/// had no owner before the call), else kestrand answers but has not finished its first download.
std::string first_download_sentence(bool just_started);

}  // namespace kestrand::client
