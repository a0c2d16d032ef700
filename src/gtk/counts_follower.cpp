// SPDX-License-Identifier: GPL-3.0-or-later
#include "gtk/counts_follower.h"

#include <ctime>

#include "bus/counts_interface.h"

namespace kestrand::gtk {

// Keeps a table of counts in step with a service on the bus. start() subscribes, watches the name
// and makes the first call; an update from the current owner, or a new owner, leads to another
// call, whose reply ends in on_reply() as a table or a failure. The callbacks get the follower as
// a bare pointer, so the destructor has to detach them. counts_of_reply() and failure_of_gerror()
// turn what GDBus gives into the client's own types.
std::optional<CountsMap> counts_of_reply(GVariant* reply) {
  // The type is checked before unpacking, because the format string below must match the value
  // exactly.
  if (!client::is_counts_reply(g_variant_get_type_string(reply))) return std::nullopt;
  CountsMap counts;
  GVariant* table = g_variant_get_child_value(reply, 0);
  GVariantIter iter;
  g_variant_iter_init(&iter, table);
  const char* candidate = nullptr;
  guint32 count = 0;
  // The & borrows the key's text from `table`, so no entry is freed and `table` is released only
  // after the loop. A key that comes twice keeps its later count: 3, then 5, leaves 5.
  while (g_variant_iter_next(&iter, "{&su}", &candidate, &count))
    counts.insert_or_assign(candidate, count);
  g_variant_unref(table);
  return counts;
}

client::ServiceFailure failure_of_gerror(const GError* error) {
  if (g_dbus_error_is_remote_error(error)) {
    char* name = g_dbus_error_get_remote_error(error);
    // Stripping edits the message in place and `error` is const, so a copy is stripped:
    // "GDBus.Error:org.example.Bad: no table" becomes "no table". The error's name travels
    // separately.
    GError* copy = g_error_copy(error);
    g_dbus_error_strip_remote_error(copy);
    client::ServiceFailure failure = client::failure_of_error(name, copy->message);
    g_error_free(copy);
    g_free(name);
    return failure;
  }
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
    return {client::ServiceProblem::no_answer, error->message};
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED))
    return {client::ServiceProblem::no_session_bus, error->message};
  return {client::ServiceProblem::call_failed, error->message};
}

// Takes its own reference to the connection. With none, the failure is set here and stays, since
// start() and refresh() then do nothing.
CountsFollower::CountsFollower(GDBusConnection* connection, std::string no_bus_detail)
    : connection_(connection != nullptr ? G_DBUS_CONNECTION(g_object_ref(connection)) : nullptr),
      cancellable_(g_cancellable_new()) {
  if (connection_ == nullptr)
    failure_ =
        client::ServiceFailure{client::ServiceProblem::no_session_bus, std::move(no_bus_detail)};
}

CountsFollower::~CountsFollower() {
  // A call still on its way then finishes as cancelled, and on_reply() returns before it touches
  // this object. The connection is released last, as the unsubscribing needs it.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(connection_, subscription_);
  if (connection_ != nullptr) g_object_unref(connection_);
}

void CountsFollower::start() {
  // A non-zero `subscription_` marks a follower already started, so a second start() has no
  // effect.
  if (connection_ == nullptr || subscription_ != 0) return;
  // Every sender: GDBus cannot tell which unique name a well-known sender stands for; the
  // callback keeps only the current owner's.
  subscription_ = g_dbus_connection_signal_subscribe(
      connection_, nullptr, kCountsInterface, "CountsUpdated", kObjectPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_counts_updated, this, nullptr);
  watch_ = g_bus_watch_name_on_connection(connection_, kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                          on_name_appeared, on_name_vanished, this, nullptr);
  call_get_counts();
}

void CountsFollower::refresh() {
  if (connection_ == nullptr) return;
  call_get_counts();
  // Tells listeners that calling() is now true, before the reply comes.
  changed();
}

void CountsFollower::call_get_counts() {
  // A count and not a flag, since calls may overlap: with two on their way, the first reply leaves
  // 1 and calling() stays true.
  ++calls_;
  // No reply type: the check is client::is_counts_reply's.
  g_dbus_connection_call(connection_, kBusName, kObjectPath, kCountsInterface, "GetCounts", nullptr,
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, on_reply, this);
}

void CountsFollower::changed() {
  changed_.emit();
}

void CountsFollower::on_counts_updated(GDBusConnection*, const char* sender, const char*,
                                       const char*, const char*, GVariant*, gpointer data) {
  auto* self = static_cast<CountsFollower*>(data);
  // Senders are unique names: while `owner_` is ":1.42", a signal from ":1.57" is dropped. The
  // null test comes first because a std::string cannot be compared with a null pointer.
  if (sender == nullptr || self->owner_ != sender) return;
  self->table_.counts_updated();
  self->call_get_counts();
}

// When the name had no owner at first, on_name_vanished() has already set `owner_known_`, so the
// service's arrival is not `first`: it is recorded in the table and leads to a new call.
void CountsFollower::on_name_appeared(GDBusConnection*, const char*, const char* owner,
                                      gpointer data) {
  auto* self = static_cast<CountsFollower*>(data);
  const bool first = !self->owner_known_;
  self->owner_known_ = true;
  if (self->owner_ == owner) return;
  self->owner_ = owner;
  if (first) return;  // the owner it found: its own call is on its way
  self->table_.owner_came(std::time(nullptr));
  self->call_get_counts();
  self->changed();
}

void CountsFollower::on_name_vanished(GDBusConnection*, const char*, gpointer data) {
  auto* self = static_cast<CountsFollower*>(data);
  const bool first = !self->owner_known_;
  self->owner_known_ = true;
  if (first) {
    // Nobody owned the name when this front end looked: its call starts kestrand.
    self->just_started_ = true;
    self->changed();
    return;
  }
  // A second loss with no owner in between changes nothing, so the table hears of each departure
  // once.
  if (self->owner_.empty()) return;
  self->owner_.clear();
  self->table_.owner_left(std::time(nullptr));
  self->changed();
}

void CountsFollower::on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // Tested before `data` is used: after a cancel it points to a destroyed follower.
  if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;  // the follower is gone
  }
  auto* self = static_cast<CountsFollower*>(data);
  --self->calls_;
  if (reply == nullptr) {
    // Only the failure changes here; the table last read stays as it is.
    self->failure_ = failure_of_gerror(error);
    g_error_free(error);
  } else if (std::optional<CountsMap> counts = counts_of_reply(reply)) {
    self->failure_.reset();
    self->table_.table_read(std::move(*counts), std::time(nullptr));
    g_variant_unref(reply);
  } else {
    // The type string belongs to `reply`, so `reply` is released only after it is used.
    self->failure_ = client::ServiceFailure{client::ServiceProblem::wrong_reply,
                                            g_variant_get_type_string(reply)};
    g_variant_unref(reply);
  }
  self->changed();
}

}  // namespace kestrand::gtk
