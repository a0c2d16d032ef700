// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's search (GNOME Shell's org.gnome.Shell.SearchProvider2) answered from kestrand's
// table: the candidates whose names match what was typed (case and accents ignored), each shown
// with its count and whether it reached 500; choosing one opens the window on its row. Exported on
// the application's connection at registration, before the name is owned, so the shell's first
// calls find it. Calls that come before the first table wait for it, the application held.
// Runs in the main loop; not thread-safe.
#pragma once

#include <gio/gio.h>
#include <functional>
#include <string>
#include <vector>

#include "gtk/counts_follower.h"

namespace kestrand::gtk {

inline constexpr const char* kSearchProviderPath = "/org/brevink/Kestrand/SearchProvider";

/// What the search provider asks of the application.
struct SearchHost {
  std::function<CountsFollower&()> follower;  // started on first use
  std::function<void(const std::string& candidate)> show_candidate;
  std::function<void(const std::string& terms)> show_search;
  std::function<void()> hold;
  std::function<void()> release;
};

class SearchProvider {
 public:
  SearchProvider(GDBusConnection* connection, SearchHost host);
  ~SearchProvider();
  SearchProvider(const SearchProvider&) = delete;
  SearchProvider& operator=(const SearchProvider&) = delete;

  /// Exports the object; false with `error` set when the bus refused.
  bool export_object(GError** error);

 private:
  static void on_method_call(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  void answer(GDBusMethodInvocation* invocation);
  static gboolean on_deadline(gpointer self);
  void answer_waiting(bool now = false);

  GDBusConnection* connection_;
  SearchHost host_;
  guint registration_ = 0;
  bool watching_ = false;
  guint deadline_ = 0;
  std::vector<GDBusMethodInvocation*> waiting_;  // held until the table is there
};

}  // namespace kestrand::gtk
