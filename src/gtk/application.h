// SPDX-License-Identifier: GPL-3.0-or-later
// kestrand-gtk as a desktop application, org.brevink.Kestrand: one instance per session bus
// (a second start hands its request to the first), started by the desktop through D-Bus
// activation, with the desktop's search provider exported when it registers. It owns the one
// CountsFollower that the window and the search provider share. Runs in the main loop.
#pragma once

#include <gtkmm/application.h>
#include <memory>
#include <string>

#include "client/desktop_entry.h"
#include "gtk/counts_follower.h"
#include "gtk/search_provider.h"

namespace kestrand::gtk {

class TableWindow;

using client::kApplicationId;

class Application : public Gtk::Application {
 public:
  static Glib::RefPtr<Application> create();

 protected:
  Application();
  void on_startup() override;
  void on_activate() override;
  void on_open(const type_vec_files& files, const Glib::ustring& hint) override;
  bool dbus_register_vfunc(const Glib::RefPtr<Gio::DBus::Connection>& connection,
                           const Glib::ustring& object_path) override;
  void dbus_unregister_vfunc(const Glib::RefPtr<Gio::DBus::Connection>& connection,
                             const Glib::ustring& object_path) override;

 private:
  CountsFollower& follower();
  TableWindow& window();

  std::unique_ptr<CountsFollower> follower_;
  std::unique_ptr<SearchProvider> search_provider_;
  TableWindow* window_ = nullptr;
};

}  // namespace kestrand::gtk
