// SPDX-License-Identifier: GPL-3.0-or-later
// The window: kestrand's live table (every candidate, most sponsored first, with its rank, count,
// change and bar on one scale with the 500 line), kept in step with the service through a
// CountsFollower, filtered by a search, or the standings of saved feeds that a person opened.
// Names are set as plain text, ellipsized, whole in their tooltip and in the row's accessible
// sentence. Runs in the main loop.
#pragma once

#include <glibmm/dispatcher.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/searchbar.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/stack.h>
#include <gtkmm/togglebutton.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/saved_feeds.h"
#include "gtk/counts_follower.h"

namespace kestrand::gtk {

class CandidateRow;

class TableWindow : public Gtk::ApplicationWindow {
 public:
  explicit TableWindow(CountsFollower& follower);
  ~TableWindow() override;

  /// Shows the live table with `candidate`'s row selected and in view (now, or once the table is
  /// there).
  void show_candidate(const std::string& candidate);
  /// Shows the live table filtered by `terms`.
  void show_search(const std::string& terms);
  /// Reads the saved feeds of `paths` on a thread of its own, then shows who qualifies.
  void open_feeds(std::vector<std::string> paths);

 private:
  void build_header();
  void build_pages();
  void redraw();
  void update_rows(const CountsMap& now, const CountsMap* before);
  void show_status(const std::string& icon, const std::string& title,
                   const std::string& description, bool spinner, bool retry);
  void choose_files();
  void feeds_read();
  void show_feeds(const client::SavedFeeds& feeds);
  void select_pending();
  void scroll_to(const std::string& candidate);
  void leave_feeds();
  void search_changed();

  CountsFollower& follower_;
  Gtk::Box top_{Gtk::Orientation::VERTICAL};
  Gtk::Button open_button_;
  Gtk::Button back_button_;
  Gtk::ToggleButton search_button_;
  Gtk::SearchBar search_bar_;
  Gtk::SearchEntry search_entry_;
  Gtk::Stack stack_;
  // The status page (libadwaita's, by its C API) and what it holds.
  Gtk::Widget* status_page_ = nullptr;
  Gtk::Box status_child_{Gtk::Orientation::VERTICAL};
  Gtk::Button retry_button_;
  // The live table.
  Gtk::Box table_page_{Gtk::Orientation::VERTICAL};
  Gtk::Label summary_;
  Gtk::Box time_box_{Gtk::Orientation::HORIZONTAL};
  Gtk::Label time_line_;
  Gtk::Label legend_;
  Gtk::ScrolledWindow scroller_;
  Gtk::ListBox list_;
  Gtk::Label no_match_;
  // Every row of the table, listed or not (a search leaves some out).
  std::map<std::string, std::unique_ptr<CandidateRow>, std::less<>> rows_;
  std::uint32_t scale_ = 0;
  std::optional<std::string> pending_candidate_;
  // Saved feeds.
  Gtk::ScrolledWindow feeds_scroller_;
  Gtk::Box feeds_page_{Gtk::Orientation::VERTICAL};
  Gtk::Label feeds_heading_;
  Gtk::Box feeds_errors_{Gtk::Orientation::VERTICAL};
  Gtk::ListBox feeds_list_;
  Glib::Dispatcher feeds_done_;
  std::mutex feeds_mutex_;
  std::optional<client::SavedFeeds> feeds_result_;
  std::thread feeds_reader_;  // joined before the dispatcher goes
  Glib::RefPtr<Gtk::FileChooserNative> chooser_;
};

}  // namespace kestrand::gtk
