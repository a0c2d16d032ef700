// SPDX-License-Identifier: GPL-3.0-or-later
#include "gtk/application.h"

#include <adwaita.h>
#include <glibmm/main.h>
#include <utility>

#include "gtk/table_window.h"

namespace kestrand::gtk {
namespace {

// A service started for the desktop's search stays this long after its last call.
constexpr guint kInactivityTimeoutMs = 30'000;

}  // namespace

// The RefPtr takes over the new object's first reference without adding another.
Glib::RefPtr<Application> Application::create() {
  return Glib::make_refptr_for_instance<Application>(new Application());
}

Application::Application()
    : Gtk::Application(kApplicationId, Gio::Application::Flags::HANDLES_OPEN) {
  // The time runs from the moment nothing holds the application any more, neither a window nor a
  // hold() made for a search.
  set_inactivity_timeout(kInactivityTimeoutMs);
}

void Application::on_startup() {
  // The parent's start-up must come first: it initialises GTK, which libadwaita builds on.
  Gtk::Application::on_startup();
  adw_init();
  // The desktop's colour scheme, light or dark.
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
  add_action("quit", [this] {
    if (window_ != nullptr) window_->close();
    quit();
  });
  set_accel_for_action("app.quit", "<Control>q");
}

// Made at the first use, by the window or by a search, and then kept, so closing the window does
// not end the following. Without a connection the follower is made all the same and carries `why`
// as the detail of its failure.
CountsFollower& Application::follower() {
  if (!follower_) {
    GDBusConnection* connection = nullptr;
    std::string why;
    if (const auto bus = get_dbus_connection()) {
      connection = bus->gobj();
    } else {
      // The application could not register on the bus: why, in the bus's words.
      GError* error = nullptr;
      // Tried for its error text alone: a connection obtained here is let go, and `why` then stays
      // empty.
      GDBusConnection* tried = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      if (tried != nullptr) {
        g_object_unref(tried);
      } else {
        why = error->message;
        g_error_free(error);
      }
    }
    follower_ = std::make_unique<CountsFollower>(connection, why);
    follower_->start();
  }
  return *follower_;
}

// Holds one current window, made on demand. Once it is hidden it is forgotten, and the next call
// builds a new one on the same follower.
TableWindow& Application::window() {
  if (window_ == nullptr) {
    window_ = new TableWindow(follower());
    add_window(*window_);
    window_->signal_hide().connect([this] {
      // `window_` is cleared at once, so no later call reaches the closing window. The delete
      // waits for an idle turn because the window is still emitting the signal that runs this
      // handler.
      TableWindow* closed = std::exchange(window_, nullptr);
      Glib::signal_idle().connect_once([closed] { delete closed; });
    });
  }
  return *window_;
}

void Application::on_activate() {
  window().present();
}

void Application::on_open(const type_vec_files& files, const Glib::ustring&) {
  std::vector<std::string> paths;
  // A file with no local path, such as one on a remote location, is left out.
  for (const auto& file : files)
    if (!file->get_path().empty()) paths.push_back(file->get_path());
  window().present();
  window().open_feeds(std::move(paths));
}

// Runs during registration, before the application owns its bus name, so the search object is
// already there for a call that started the application. The provider gets callbacks instead of
// objects: the follower and the window are made only when one of them runs.
bool Application::dbus_register_vfunc(const Glib::RefPtr<Gio::DBus::Connection>& connection,
                                      const Glib::ustring& object_path) {
  if (!Gtk::Application::dbus_register_vfunc(connection, object_path)) return false;
  search_provider_ = std::make_unique<SearchProvider>(
      connection->gobj(), SearchHost{
                              [this]() -> CountsFollower& { return follower(); },
                              [this](const std::string& candidate) {
                                window().present();
                                window().show_candidate(candidate);
                              },
                              [this](const std::string& terms) {
                                window().present();
                                window().show_search(terms);
                              },
                              [this] { hold(); },
                              [this] { release(); },
                          });
  GError* error = nullptr;
  if (!search_provider_->export_object(&error)) {
    // The application runs without the desktop's search.
    g_warning("%s", error->message);
    g_error_free(error);
  }
  // Also reached when the export failed: returning false would make the whole registration fail.
  return true;
}

void Application::dbus_unregister_vfunc(const Glib::RefPtr<Gio::DBus::Connection>& connection,
                                        const Glib::ustring& object_path) {
  // The provider goes before the parent undoes its own registration; when none was made, the reset
  // does nothing.
  search_provider_.reset();
  Gtk::Application::dbus_unregister_vfunc(connection, object_path);
}

}  // namespace kestrand::gtk
