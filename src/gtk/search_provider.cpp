// SPDX-License-Identifier: GPL-3.0-or-later
#include "gtk/search_provider.h"

#include <utility>

#include "client/search_text.h"
#include "gtk/window_text.h"

namespace kestrand::gtk {
namespace {

// How long a search waits for kestrand's first table before it answers with none (the shell gives
// a provider about as long).
constexpr guint kLongestWaitSeconds = 20;

// The types here are a contract with on_method_call and answer, which read the parameters by
// position and build replies of these signatures: a change here needs the same change there.
constexpr const char* kInterfaceXml = R"(<node>
  <interface name="org.gnome.Shell.SearchProvider2">
    <method name="GetInitialResultSet">
      <arg type="as" name="terms" direction="in"/>
      <arg type="as" name="results" direction="out"/>
    </method>
    <method name="GetSubsearchResultSet">
      <arg type="as" name="previous_results" direction="in"/>
      <arg type="as" name="terms" direction="in"/>
      <arg type="as" name="results" direction="out"/>
    </method>
    <method name="GetResultMetas">
      <arg type="as" name="identifiers" direction="in"/>
      <arg type="aa{sv}" name="metas" direction="out"/>
    </method>
    <method name="ActivateResult">
      <arg type="s" name="identifier" direction="in"/>
      <arg type="as" name="terms" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="LaunchSearch">
      <arg type="as" name="terms" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
  </interface>
</node>)";

// Parses the XML on the first call and keeps the result for the life of the process. The XML must
// stay well formed with the wanted interface first, as interfaces[0] is what gets registered.
GDBusInterfaceInfo* interface_info() {
  static GDBusInterfaceInfo* info = [] {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
    // The node owns its interfaces, so this one needs a reference of its own before the node is
    // let go.
    GDBusInterfaceInfo* found = g_dbus_interface_info_ref(node->interfaces[0]);
    g_dbus_node_info_unref(node);
    return found;
  }();
  return info;
}

// Copies an "as" value. The "&s" format lends pointers into the array, so it is the copies that
// let callers unref the array at once.
std::vector<std::string> strings_of(GVariant* array) {
  std::vector<std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const char* text = nullptr;
  while (g_variant_iter_next(&iter, "&s", &text)) out.emplace_back(text);
  return out;
}

// Returns a floating reference, which g_variant_new_tuple takes over. The builder is given its
// type, so no strings at all still make a valid empty "as".
GVariant* string_array(const std::vector<std::string>& strings) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const std::string& text : strings) g_variant_builder_add(&builder, "s", text.c_str());
  return g_variant_builder_end(&builder);
}

// {"le", "nord"} gives "le nord". The test is on the text built so far, so an empty first term
// adds no leading space.
std::string joined(const std::vector<std::string>& terms) {
  std::string out;
  for (const std::string& term : terms) out += (out.empty() ? "" : " ") + term;
  return out;
}

}  // namespace

SearchProvider::SearchProvider(GDBusConnection* connection, SearchHost host)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))), host_(std::move(host)) {}

// The timer and the exported object both carry this object as their data, so they go before
// anything they would use.
SearchProvider::~SearchProvider() {
  if (deadline_ != 0) g_source_remove(deadline_);
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
  for (GDBusMethodInvocation* invocation : waiting_) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  g_object_unref(connection_);
}

bool SearchProvider::export_object(GError** error) {
  static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
  // The object passes itself as user data and gets itself back as data in on_method_call. An id of
  // 0 means that the registration failed.
  registration_ = g_dbus_connection_register_object(
      connection_, kSearchProviderPath, interface_info(), &vtable, this, nullptr, error);
  return registration_ != 0;
}

void SearchProvider::on_method_call(GDBusConnection*, const char*, const char*, const char*,
                                    const char* method, GVariant* parameters,
                                    GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<SearchProvider*>(data);
  const std::string_view name(method);
  // Opening the window needs no table here, so this call and LaunchSearch are answered at once and
  // never join the waiting ones.
  if (name == "ActivateResult") {
    const char* id = nullptr;
    g_variant_get_child(parameters, 0, "&s", &id);
    self->host_.show_candidate(id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  if (name == "LaunchSearch") {
    GVariant* terms = g_variant_get_child_value(parameters, 0);
    self->host_.show_search(joined(strings_of(terms)));
    g_variant_unref(terms);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  // The result sets and metas need the table.
  CountsFollower& follower = self->host_.follower();
  // Connected at the first call that needs the table. Without the flag each call would add one
  // more handler to the same signal.
  if (!self->watching_) {
    self->watching_ = true;
    follower.signal_changed().connect([self] { self->answer_waiting(); });
  }
  // Waiting makes sense only while a first table may still come. With a failure known, or kestrand
  // away from the bus, the call is answered now from an empty table.
  if (!follower.table().current() && !follower.failure() &&
      follower.table().presence() != client::Presence::away) {
    self->host_.hold();
    // The first call to wait starts the one timer that all share. If calls come at 0 and 15
    // seconds, both are answered by second 20, so the later one waits 5 seconds at most.
    if (self->waiting_.empty())
      self->deadline_ = g_timeout_add_seconds(kLongestWaitSeconds, on_deadline, self);
    self->waiting_.push_back(invocation);
    return;
  }
  self->answer(invocation);
}

gboolean SearchProvider::on_deadline(gpointer data) {
  auto* self = static_cast<SearchProvider*>(data);
  // The source ends with this call, by its return value, so its id is cleared first and
  // answer_waiting does not try to remove it as well.
  self->deadline_ = 0;
  self->answer_waiting(true);
  return G_SOURCE_REMOVE;
}

// Runs at each change of the follower and, with now set, at the deadline, when the calls are
// answered whatever the table's state.
void SearchProvider::answer_waiting(bool now) {
  const CountsFollower& follower = host_.follower();
  // Until kestrand has its first table (its first download may take a while), or fails.
  if (!now && !follower.table().current() && !follower.failure() &&
      follower.table().presence() != client::Presence::away)
    return;
  if (deadline_ != 0) g_source_remove(std::exchange(deadline_, 0));
  // The list is emptied before the first answer, so a call that starts to wait meanwhile goes to a
  // fresh list and the loop is not disturbed.
  std::vector<GDBusMethodInvocation*> waiting = std::exchange(waiting_, {});
  for (GDBusMethodInvocation* invocation : waiting) {
    answer(invocation);
    host_.release();
  }
}

void SearchProvider::answer(GDBusMethodInvocation* invocation) {
  // The waiting list keeps bare invocations, so the method and its parameters are read from the
  // invocation again.
  const std::string_view method = g_dbus_method_invocation_get_method_name(invocation);
  GVariant* parameters = g_dbus_method_invocation_get_parameters(invocation);
  static const CountsMap kNone;
  const std::optional<CountsMap>& table = host_.follower().table().current();
  // Without a table the searches run over an empty map, so the shell gets an empty result and not
  // an error.
  const CountsMap& counts = table ? *table : kNone;
  if (method == "GetInitialResultSet") {
    GVariant* terms = g_variant_get_child_value(parameters, 0);
    const auto found = client::matching_candidates(counts, joined(strings_of(terms)));
    g_variant_unref(terms);
    GVariant* result = string_array(found);
    g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(&result, 1));
    return;
  }
  if (method == "GetSubsearchResultSet") {
    GVariant* previous = g_variant_get_child_value(parameters, 0);
    GVariant* terms = g_variant_get_child_value(parameters, 1);
    const std::vector<std::string> among = strings_of(previous);
    // A narrowed search looks among the earlier results alone, which are passed as the third
    // argument.
    const auto found = client::matching_candidates(counts, joined(strings_of(terms)), &among);
    g_variant_unref(previous);
    g_variant_unref(terms);
    GVariant* result = string_array(found);
    g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(&result, 1));
    return;
  }
  // GetResultMetas: the name as the window shows it, the count and whether 500 is reached.
  GVariant* ids = g_variant_get_child_value(parameters, 0);
  GVariantBuilder metas;
  g_variant_builder_init(&metas, G_VARIANT_TYPE("aa{sv}"));
  for (const std::string& id : strings_of(ids)) {
    const auto found = counts.find(id);
    // A candidate may have left the table since the search: of two ids with one gone, the reply
    // holds one entry.
    if (found == counts.end()) continue;
    GVariantBuilder meta;
    g_variant_builder_init(&meta, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&meta, "{sv}", "id", g_variant_new_string(id.c_str()));
    g_variant_builder_add(&meta, "{sv}", "name",
                          g_variant_new_string(shown_name(found->first).c_str()));
    g_variant_builder_add(&meta, "{sv}", "description",
                          g_variant_new_string(search_result_description(found->second).c_str()));
    g_variant_builder_add_value(&metas, g_variant_builder_end(&meta));
  }
  g_variant_unref(ids);
  GVariant* result = g_variant_builder_end(&metas);
  g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(&result, 1));
}

}  // namespace kestrand::gtk
