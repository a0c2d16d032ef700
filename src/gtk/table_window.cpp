// SPDX-License-Identifier: GPL-3.0-or-later
#include "gtk/table_window.h"

#include <adwaita.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/dialog.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/droptarget.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/image.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/spinner.h>
#include <algorithm>
#include <utility>

#include "client/number_text.h"
#include "client/ranking.h"
#include "client/search_text.h"
#include "client/service_reply.h"
#include "client/threshold.h"
#include "gtk/messages.h"
#include "gtk/window_text.h"

namespace kestrand::gtk {
namespace {

// Fits a 1024x600 screen with room for the desktop's own bars.
constexpr int kDefaultWidth = 720;
constexpr int kDefaultHeight = 540;
// The content grows with the window up to this width. On a wider window it stays this wide, in the
// middle.
constexpr int kClampWidth = 720;
// The strip alone. The widget is 6 taller, 14 in all, which leaves 3 above and 3 below for the 500
// line to stand out of the strip.
constexpr int kBarHeight = 8;

// GTK takes a variable list of properties and values here, and the closing -1 is what ends it. The
// helpers below do the same.
void set_accessible_label(Gtk::Widget& widget, const std::string& text) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 text.c_str(), -1);
}

// Hidden from screen readers: what the row's own sentence says already.
void hide_from_readers(Gtk::Widget& widget) {
  gtk_accessible_update_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
}

void set_accessible_description(Gtk::Widget& widget, const std::string& text) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                 text.c_str(), -1);
}

// The clamp is a plain C widget wrapped for gtkmm. Being managed, it belongs to the container it
// is put in, so callers must place it and never delete it.
Gtk::Widget* clamped(Gtk::Widget& child) {
  GtkWidget* clamp = adw_clamp_new();
  adw_clamp_set_maximum_size(ADW_CLAMP(clamp), kClampWidth);
  adw_clamp_set_child(ADW_CLAMP(clamp), child.gobj());
  return Gtk::manage(Glib::wrap(clamp));
}

// Takes the colour from the current theme, so it is looked up at each drawing. The fallback serves
// a theme that does not define the name.
Gdk::RGBA style_color(Gtk::Widget& widget, const char* name, const char* fallback) {
  Gdk::RGBA color;
  if (!widget.get_style_context()->lookup_color(name, color)) color.set(fallback);
  return color;
}

// A candidate's bar: its count on the scale of the table, and the 500 line across it.
class Bar : public Gtk::DrawingArea {
 public:
  Bar() {
    set_content_height(kBarHeight + 6);
    set_hexpand(true);
    set_draw_func(sigc::mem_fun(*this, &Bar::draw));
    g_object_set(gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_IMG, nullptr);
  }
  // The scale is raised to kSponsorshipsNeeded at least, so an empty or low table never makes draw
  // divide by zero. In a table whose highest count is 120, the bars are measured against 500 and
  // not against 120.
  void set(std::uint32_t count, std::uint32_t scale) {
    count_ = count;
    scale_ = std::max(scale, client::kSponsorshipsNeeded);
    set_accessible_label(*this, bar_sentence(count));
    queue_draw();
  }

 private:
  // Paints in three layers, each over the last: the faint track at full width, the count's strip,
  // then the line, which must come last to stay visible across a filled bar.
  void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    const double top = (height - kBarHeight) / 2.0;
    const Gdk::RGBA fg = style_color(*this, "window_fg_color", "#000000");
    const bool reached = client::reached_needed(count_);
    const Gdk::RGBA fill = reached ? style_color(*this, "success_color", "#26a269")
                                   : style_color(*this, "accent_color", "#1c71d8");
    const auto rounded = [&](double x, double w) {
      const double r = kBarHeight / 2.0;
      // Two round ends need at least two radii, 8 pixels. A count of 1 on a scale of 1000 in 600
      // pixels would be 0.6 wide, and is drawn 8 wide.
      if (w < 2 * r) w = 2 * r;
      // Without a new sub-path cairo would join the arc to the current point with a straight line.
      cr->begin_new_sub_path();
      cr->arc(x + w - r, top + r, r, -M_PI / 2, M_PI / 2);
      cr->arc(x + r, top + r, r, M_PI / 2, 3 * M_PI / 2);
      cr->close_path();
    };
    cr->set_source_rgba(fg.get_red(), fg.get_green(), fg.get_blue(), 0.08);
    rounded(0, width);
    cr->fill();
    // A count of zero must be left out here, since the smallest strip that can be drawn is 8
    // pixels wide and would look like a few sponsorships.
    if (count_ > 0) {
      cr->set_source_rgba(fill.get_red(), fill.get_green(), fill.get_blue(), 1.0);
      rounded(0, width * (static_cast<double>(count_) / scale_));
      cr->fill();
    }
    // The half pixel centres a line of width 1 on a pixel, which keeps it sharp. On a scale of
    // 1000 in 600 pixels, 500 falls at 300 and the line is drawn at 300.5.
    const double line = std::round(width * (double{client::kSponsorshipsNeeded} / scale_)) + 0.5;
    cr->set_source_rgba(fg.get_red(), fg.get_green(), fg.get_blue(), 0.7);
    cr->set_line_width(1);
    cr->move_to(line, 0);
    cr->line_to(line, height);
    cr->stroke();
  }

  std::uint32_t count_ = 0;
  std::uint32_t scale_ = client::kSponsorshipsNeeded;
};

}  // namespace

// One candidate of the live table. Its widgets stay while the candidate does, so a redraw keeps
// the selection and the scroll.
class CandidateRow : public Gtk::ListBoxRow {
 public:
  // Sets up what stays the same for the life of the row. What changes from table to table goes
  // through set. The name as received stays in candidate_, as the key for searching and sorting,
  // and the shown form goes to the labels.
  explicit CandidateRow(std::string candidate) : candidate_(std::move(candidate)) {
    const std::string shown = shown_name(candidate_);
    box_.set_margin_start(12);
    box_.set_margin_end(12);
    box_.set_margin_top(8);
    box_.set_margin_bottom(8);
    line_.set_spacing(10);
    // A fixed least width, with the text set to the right, lines up the ranks 1 to 99 in one
    // column.
    rank_.set_width_chars(2);
    rank_.set_xalign(1);
    rank_.add_css_class("dim-label");
    rank_.add_css_class("numeric");
    name_.set_text(shown);  // plain text, never markup
    name_.set_tooltip_text(shown);
    name_.set_ellipsize(Pango::EllipsizeMode::END);
    name_.set_xalign(0);
    name_.set_hexpand(true);
    name_.set_width_chars(8);
    mark_.set_from_icon_name("object-select-symbolic");
    mark_.add_css_class("success");
    count_.add_css_class("numeric");
    count_.set_xalign(1);
    change_.add_css_class("dim-label");
    change_.add_css_class("numeric");
    change_.set_width_chars(5);
    change_.set_xalign(1);
    line_.append(rank_);
    line_.append(name_);
    line_.append(mark_);
    line_.append(count_);
    line_.append(change_);
    box_.append(line_);
    // The row's label, written in set, already tells rank, name, count and change in one sentence.
    // Left visible, these labels would be read out a second time.
    hide_from_readers(line_);
    box_.append(bar_);
    set_child(box_);
  }

  const std::string& candidate() const { return candidate_; }
  std::uint32_t count() const { return count_value_; }

  // Brings the row up to date with a table. The count is also what the list sorts by, so the
  // caller must call invalidate_sort on the list once its rows are set.
  void set(std::size_t rank, std::uint32_t count, std::optional<std::int64_t> change,
           std::uint32_t scale) {
    count_value_ = count;
    rank_.set_text(std::to_string(rank));
    count_.set_text(client::grouped(count));
    // Having no previous table and having an unchanged count look the same: an empty text and no
    // tooltip.
    change_.set_text(change && *change != 0 ? client::grouped_change(*change) : "");
    change_.set_tooltip_text(change && *change != 0 ? tr("Since the previous table") : "");
    // The mark is made transparent and not hidden, so that it keeps its place and the counts stay
    // in line from row to row.
    mark_.set_opacity(client::reached_needed(count) ? 1.0 : 0.0);
    bar_.set(count, scale);
    set_accessible_label(*this, row_sentence(rank, candidate_, count, change));
  }

 private:
  std::string candidate_;
  std::uint32_t count_value_ = 0;
  Gtk::Box box_{Gtk::Orientation::VERTICAL, 4};
  Gtk::Box line_{Gtk::Orientation::HORIZONTAL};
  Gtk::Label rank_;
  Gtk::Label name_;
  Gtk::Image mark_;
  Gtk::Label count_;
  Gtk::Label change_;
  Bar bar_;
};

// Builds the widgets before connecting the signals, since redraw and feeds_read write to them. The
// window keeps a reference to the follower, which must therefore outlive it.
TableWindow::TableWindow(CountsFollower& follower) : follower_(follower) {
  set_title(tr("Kestrand"));
  set_default_size(kDefaultWidth, kDefaultHeight);
  set_size_request(360, 300);
  build_header();
  build_pages();
  top_.append(search_bar_);
  top_.append(stack_);
  set_child(top_);

  follower_.signal_changed().connect(sigc::mem_fun(*this, &TableWindow::redraw));
  // The thread that reads saved feeds ends by emitting this signal, and feeds_read then collects
  // the result it left.
  feeds_done_.connect(sigc::mem_fun(*this, &TableWindow::feeds_read));

  // Saved feeds dropped on the window.
  auto drop = Gtk::DropTarget::create(GDK_TYPE_FILE_LIST, Gdk::DragAction::COPY);
  drop->signal_drop().connect(
      [this](const Glib::ValueBase& value, double, double) {
        // The list still belongs to the dropped value, so it is walked and not freed. Each path is
        // a new string and is freed below.
        auto* files = static_cast<GSList*>(g_value_get_boxed(value.gobj()));
        std::vector<std::string> paths;
        for (GSList* item = files; item != nullptr; item = item->next) {
          // The path is null for a file that has no local one, such as some remote files. Those
          // are passed over.
          char* path = g_file_get_path(G_FILE(item->data));
          if (path != nullptr) paths.emplace_back(path);
          g_free(path);
        }
        // Returning false tells the source that nothing was taken, and the window stays as it was.
        if (paths.empty()) return false;
        open_feeds(std::move(paths));
        return true;
      },
      false);
  add_controller(drop);

  // Ctrl+F searches, Ctrl+O opens saved feeds, Escape leaves them.
  auto shortcuts = Gtk::ShortcutController::create();
  shortcuts->set_scope(Gtk::ShortcutScope::MANAGED);
  // The action is copied into the callback, which outlives this constructor. Returning true marks
  // the key as handled, so it goes no further.
  const auto add = [&](const char* accelerator, std::function<void()> act) {
    shortcuts->add_shortcut(Gtk::Shortcut::create(
        Gtk::ShortcutTrigger::parse_string(accelerator),
        Gtk::CallbackAction::create([act](Gtk::Widget&, const Glib::VariantBase&) {
          act();
          return true;
        })));
  };
  add("<Control>f", [this] {
    search_bar_.set_search_mode(true);
    search_entry_.grab_focus();
  });
  add("<Control>o", [this] { choose_files(); });
  add("Escape", [this] { search_bar_.set_search_mode(false); });
  add("<Control>w", [this] { close(); });
  add_controller(shortcuts);
  // The follower may have a table or a failure already, and its next signal may be long in coming,
  // so the first page is drawn now.
  redraw();
}

TableWindow::~TableWindow() {
  // The thread writes to members of this window and emits its signal, so it has to end before they
  // go. Closing during a read waits for that read.
  if (feeds_reader_.joinable()) feeds_reader_.join();
  // The rows are the window's own: they leave the list before they go.
  for (const auto& [candidate, row] : rows_)
    if (row->get_parent() != nullptr) list_.remove(*row);
}

void TableWindow::build_header() {
  auto* header = Gtk::make_managed<Gtk::HeaderBar>();
  GtkWidget* title = adw_window_title_new(tr("Kestrand").c_str(),
                                          tr("Sponsorships, 2022 presidential election").c_str());
  header->set_title_widget(*Gtk::manage(Glib::wrap(title)));

  open_button_.set_icon_name("document-open-symbolic");
  open_button_.set_tooltip_text(tr("Open Saved Feeds… (Ctrl+O)"));
  set_accessible_label(open_button_, tr("Open Saved Feeds…"));
  open_button_.signal_clicked().connect(sigc::mem_fun(*this, &TableWindow::choose_files));
  header->pack_start(open_button_);

  back_button_.set_icon_name("go-previous-symbolic");
  back_button_.set_tooltip_text(tr("Back to the Live Table"));
  set_accessible_label(back_button_, tr("Back to the Live Table"));
  // The visibility of this button is also the window's record of its mode: visible means the saved
  // feeds are shown or being read. redraw, leave_feeds and feeds_read all test it, so it must not
  // be shown or hidden for any other reason.
  back_button_.set_visible(false);
  back_button_.signal_clicked().connect(sigc::mem_fun(*this, &TableWindow::leave_feeds));
  header->pack_start(back_button_);

  search_button_.set_icon_name("system-search-symbolic");
  search_button_.set_tooltip_text(tr("Search (Ctrl+F)"));
  set_accessible_label(search_button_, tr("Search"));
  header->pack_end(search_button_);
  set_titlebar(*header);

  search_bar_.set_child(search_entry_);
  search_bar_.connect_entry(search_entry_);
  // Typing while another part of the window has the focus opens the search with what was typed.
  search_bar_.set_key_capture_widget(*this);
  g_object_set(search_entry_.gobj(), "placeholder-text", tr("Search candidates").c_str(), nullptr);
  set_accessible_label(search_entry_, tr("Search candidates"));
  search_entry_.set_max_width_chars(30);
  search_bar_.property_search_mode_enabled().signal_changed().connect([this] {
    // The button and the bar set each other. The exchange stops by itself, because setting either
    // to the state it already has signals no change.
    search_button_.set_active(search_bar_.get_search_mode());
    // Leaving the search, the list shows every row again, the one chosen in view.
    if (!search_bar_.get_search_mode()) search_changed();
  });
  search_button_.signal_toggled().connect(
      [this] { search_bar_.set_search_mode(search_button_.get_active()); });
  search_entry_.signal_search_changed().connect(sigc::mem_fun(*this, &TableWindow::search_changed));
  search_entry_.signal_activate().connect([this] {
    // Enter leaves the search on the first row that matches, in the whole table.
    // What was typed counts at once (the entry tells of changes only after a pause), and the
    // row takes the focus before the search bar closes, which would give it elsewhere.
    search_changed();
    // The list holds the matching rows in sorted order, so index 0 is the best placed match. With
    // no match the result is null, and the search stays open with its text.
    if (auto* row = dynamic_cast<CandidateRow*>(list_.get_row_at_index(0))) {
      list_.select_row(*row);
      row->grab_focus();
      search_bar_.set_search_mode(false);
      scroll_to(row->candidate());
    }
  });
}

// Builds the three pages of the stack: "status", "table" and "feeds". show_status, redraw and
// show_feeds choose a page by these names, so they must agree.
void TableWindow::build_pages() {
  stack_.set_vexpand(true);
  stack_.set_transition_type(Gtk::StackTransitionType::CROSSFADE);

  status_page_ = Gtk::manage(Glib::wrap(adw_status_page_new()));
  status_child_.set_halign(Gtk::Align::CENTER);
  status_child_.set_spacing(12);
  retry_button_.set_label(tr("Try Again"));
  retry_button_.add_css_class("pill");
  retry_button_.signal_clicked().connect([this] { follower_.refresh(); });
  adw_status_page_set_child(ADW_STATUS_PAGE(status_page_->gobj()),
                            GTK_WIDGET(status_child_.gobj()));
  stack_.add(*status_page_, "status");

  summary_.add_css_class("title-4");
  summary_.set_xalign(0);
  summary_.set_wrap(true);
  time_line_.set_xalign(0);
  time_line_.set_wrap(true);
  time_line_.set_hexpand(true);
  time_box_.set_spacing(6);
  time_box_.append(time_line_);
  list_.add_css_class("boxed-list");
  list_.set_selection_mode(Gtk::SelectionMode::SINGLE);

  // Keeps the list at its natural height. Stretched, its frame would reach below the last row when
  // few rows are shown.
  list_.set_valign(Gtk::Align::START);
  set_accessible_label(list_, tr("Sponsorships per candidate"));
  set_accessible_description(
      list_, tr("A bar chart: each candidate's bar on one scale, with a line at 500"));
  // Orders two rows by asking reads_before both ways round, and calls them equal when neither
  // comes first. The casts rely on this list holding no rows but CandidateRow.
  list_.set_sort_func([](Gtk::ListBoxRow* a, Gtk::ListBoxRow* b) {
    const auto* x = static_cast<CandidateRow*>(a);
    const auto* y = static_cast<CandidateRow*>(b);
    if (client::reads_before(x->count(), x->candidate(), y->count(), y->candidate())) return -1;
    if (client::reads_before(y->count(), y->candidate(), x->count(), x->candidate())) return 1;
    return 0;
  });
  no_match_.add_css_class("dim-label");
  no_match_.set_wrap(true);
  no_match_.set_visible(false);
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  content->set_margin_start(12);
  content->set_margin_end(12);
  content->set_margin_top(12);
  content->set_margin_bottom(24);
  content->append(summary_);
  content->append(time_box_);
  legend_.set_text(tr("✓ 500 or more · the line across the bars marks 500"));
  legend_.set_xalign(0);
  legend_.set_wrap(true);
  legend_.add_css_class("dim-label");
  legend_.add_css_class("caption");
  content->append(legend_);
  content->append(list_);
  content->append(no_match_);
  scroller_.set_child(*clamped(*content));
  scroller_.set_vexpand(true);
  // With no sideways scrolling the content is held to the window's width, which is what makes
  // texts wrap and long names end in an ellipsis.
  scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  table_page_.append(scroller_);
  stack_.add(table_page_, "table");

  feeds_heading_.add_css_class("title-4");
  feeds_heading_.set_xalign(0);
  feeds_heading_.set_wrap(true);
  feeds_errors_.set_spacing(6);
  feeds_list_.add_css_class("boxed-list");
  // These rows are there to be read: choosing one would lead nowhere.
  feeds_list_.set_selection_mode(Gtk::SelectionMode::NONE);
  feeds_list_.set_valign(Gtk::Align::START);
  set_accessible_label(feeds_list_, tr("Who qualifies in the saved feeds"));
  feeds_page_.set_spacing(12);
  feeds_page_.set_margin_start(12);
  feeds_page_.set_margin_end(12);
  feeds_page_.set_margin_top(12);
  feeds_page_.set_margin_bottom(24);
  feeds_page_.append(feeds_heading_);
  feeds_page_.append(feeds_errors_);
  feeds_page_.append(feeds_list_);
  feeds_scroller_.set_child(*clamped(feeds_page_));
  feeds_scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  stack_.add(feeds_scroller_, "feeds");
}

// Fills the one status page for each state that has no table to show, and brings it to the front.
// Whatever the last state put under the text is taken out first, so spinners and buttons do not
// pile up.
void TableWindow::show_status(const std::string& icon, const std::string& title,
                              const std::string& description, bool spinner, bool retry) {
  auto* page = ADW_STATUS_PAGE(status_page_->gobj());
  // A null name takes away the icon that an earlier state may have left.
  adw_status_page_set_icon_name(page, icon.empty() ? nullptr : icon.c_str());
  adw_status_page_set_title(page, title.c_str());
  // libadwaita reads the description as markup: the text is escaped first.
  char* escaped = g_markup_escape_text(description.c_str(), -1);
  adw_status_page_set_description(page, escaped);
  g_free(escaped);
  while (Gtk::Widget* child = status_child_.get_first_child()) status_child_.remove(*child);
  // A spinner is made each time and, being managed, goes when it is taken out. The retry button is
  // a member and is put back as it is.
  if (spinner) {
    auto* spin = Gtk::make_managed<Gtk::Spinner>();
    spin->set_size_request(32, 32);
    set_accessible_label(*spin, tr("Waiting"));
    spin->start();
    status_child_.append(*spin);
  }
  if (retry) status_child_.append(retry_button_);
  stack_.set_visible_child("status");
}

// Shows the follower's present state, and may be called at any time. Without a table it tells of a
// failure first, then of an absent service, then of waiting. With one, the table stays on show
// even after a failure, which is then added to the line under the summary.
void TableWindow::redraw() {
  // Tables that arrive meanwhile are not lost: leave_feeds hides the button and calls redraw,
  // which reads the follower afresh.
  if (back_button_.get_visible()) return;  // the saved feeds are shown
  const client::FollowedTable& table = follower_.table();
  const auto& failure = follower_.failure();
  if (!table.current()) {
    if (failure) {
      const bool absent = failure->problem == client::ServiceProblem::absent;
      const bool no_bus = failure->problem == client::ServiceProblem::no_session_bus;
      std::string description =
          absent ? tr("Install the kestrand package to follow the table live. Saved feeds can "
                      "still be opened.")
          : no_bus
              ? tr("The window reads the table from kestrand on the desktop's session bus. Saved "
                   "feeds can still be opened.")
              : tr("Saved feeds can still be opened.");
      // When the service is absent, the advice to install it says enough and the details are left
      // out.
      if (!failure->detail.empty() && !absent)
        description += "\n\n" + fill(tr("Details: {1}"), {shown_name(failure->detail)});
      // Trying again is offered for every failure except a missing session bus.
      show_status(absent ? "computer-fail-symbolic" : "dialog-error-symbolic",
                  as_title(client::problem_sentence(failure->problem)), description, false,
                  !no_bus);
      return;
    }
    if (table.presence() == client::Presence::away) {
      show_status("network-offline-symbolic", tr("kestrand left the session bus"),
                  tr("The table will show when kestrand is back."), false, true);
      return;
    }
    show_status("", tr("Waiting for the first download"),
                as_sentence(client::first_download_sentence(follower_.just_started())), true,
                false);
    return;
  }
  // A null pointer stands for no earlier table, in which case there are no changes to show.
  update_rows(*table.current(), table.previous() ? &*table.previous() : nullptr);
  std::size_t reached = 0;
  // Adds 1 for each candidate at the threshold and 0 for the others, over the whole table whatever
  // the search hides.
  for (const auto& [candidate, count] : *table.current()) reached += client::reached_needed(count);
  summary_.set_text(table.current()->empty() ? tr("The feed lists no sponsorship yet")
                                             : reached_summary(reached, table.current()->size()));
  std::string time = table_time_line(table);
  const bool old = table.presence() != client::Presence::live;
  // The failure is added only while the service is live. Otherwise the time line stands alone,
  // though still in the warning style.
  if (failure && !old) time += " — " + as_sentence(client::failure_text(*failure));
  time_line_.set_text(time);
  if (old || failure) {
    time_box_.add_css_class("warning");
    time_line_.remove_css_class("dim-label");
  } else {
    time_box_.remove_css_class("warning");
    time_line_.add_css_class("dim-label");
  }
  stack_.set_visible_child("table");
  // update_rows makes rows but does not put them in the list. This call does, so it must come
  // after it, and before select_pending, which passes over a row that is not listed.
  search_changed();
  select_pending();
}

// Matches the rows to a new table: candidates that are gone lose their row, new ones get one, and
// the others keep theirs with new figures. New rows stay out of the list until search_changed
// decides whether they match.
void TableWindow::update_rows(const CountsMap& now, const CountsMap* before) {
  const std::vector<client::TableRow> ordered = client::table_rows(now, before);
  scale_ = 0;
  // All bars share the highest count as their scale, so it must be known before the first row is
  // set.
  for (const client::TableRow& row : ordered) scale_ = std::max(scale_, row.count);
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (now.contains(it->first)) {
      ++it;
      continue;
    }
    // Erasing the entry destroys the row, so it has to leave the list first. A row that the search
    // had taken out has no parent and needs no removal.
    if (it->second->get_parent() != nullptr) list_.remove(*it->second);
    it = rows_.erase(it);
  }
  std::size_t rank = 0;
  for (const client::TableRow& row : ordered) {
    auto found = rows_.find(row.candidate);
    if (found == rows_.end())
      found = rows_
                  .emplace(std::string(row.candidate),
                           std::make_unique<CandidateRow>(std::string(row.candidate)))
                  .first;
    // Ranks count from 1 through the whole table, and equal counts still get different ranks. A
    // search does not renumber: the seventh row shows 7 even when it is the only one left.
    found->second->set(++rank, row.count, row.change, scale_);
  }
  // The list cannot see that the counts inside its rows have changed, so it is told to sort again.
  list_.invalidate_sort();
}

void TableWindow::search_changed() {
  // Rows that do not match leave the list (the window keeps them), so that screen readers skip
  // them too; those that match stay where they were, with their selection.
  const std::string query = search_entry_.get_text();
  bool any = false;
  for (const auto& [candidate, row] : rows_) {
    const bool shown = client::matches_search(candidate, query);
    const bool listed = row->get_parent() != nullptr;
    // Where the row is appended does not matter, since the sort function gives it its place.
    if (shown && !listed) list_.append(*row);
    if (!shown && listed) list_.remove(*row);
    any = any || shown;
  }
  list_.invalidate_sort();
  // With no rows at all there is nothing to search, so the message is kept for a table that has
  // candidates of which none matches.
  no_match_.set_text(
      any || rows_.empty() ? "" : fill(tr("No candidate matches “{1}”"), {shown_name(query)}));
  no_match_.set_visible(!any && !rows_.empty());
}

// The wish is stored before anything else, because the table may not have arrived. If it has, the
// row is chosen before this returns; if not, a later redraw does it.
void TableWindow::show_candidate(const std::string& candidate) {
  pending_candidate_ = candidate;
  leave_feeds();
  // A row hidden by an old search could not be selected, so the search is emptied and the list
  // refilled at once, without the entry's pause.
  search_entry_.set_text("");
  search_bar_.set_search_mode(false);
  search_changed();
  select_pending();
}

void TableWindow::select_pending() {
  if (!pending_candidate_) return;
  const auto found = rows_.find(*pending_candidate_);
  // The wish is kept while the candidate has no row in the list, and each redraw with a table
  // tries again.
  if (found == rows_.end() || found->second->get_parent() == nullptr) return;
  // Forgotten as soon as it is met. Otherwise every new table would pull the selection and the
  // focus back to this row.
  pending_candidate_.reset();
  CandidateRow* row = found->second.get();
  list_.select_row(*row);
  row->grab_focus();
  scroll_to(row->candidate());
}

void TableWindow::scroll_to(const std::string& candidate) {
  // Once the list has its layout (the idle source runs after GTK's layout and drawing).
  Glib::signal_idle().connect_once([this, candidate] {
    // The table may have changed before this runs, so the row is looked up again by name. Holding
    // a pointer to it could outlast the row.
    const auto found = rows_.find(candidate);
    if (found == rows_.end() || found->second->get_parent() == nullptr) return;
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(GTK_WIDGET(found->second->gobj()), scroller_.get_child()->gobj(),
                                   &bounds))
      return;
    auto adjustment = scroller_.get_vadjustment();
    const double y = bounds.origin.y;
    if (y < adjustment->get_value() ||
        y + bounds.size.height > adjustment->get_value() + adjustment->get_page_size())
      adjustment->set_value(std::max(0.0, y - adjustment->get_page_size() / 3));
  });
}

// Goes back to the live table, and does nothing if it is already shown. A read still under way is
// not stopped, but feeds_read drops its result once the button is hidden.
void TableWindow::leave_feeds() {
  if (!back_button_.get_visible()) return;
  // Must come before redraw, which returns at once while the button is visible.
  back_button_.set_visible(false);
  search_button_.set_sensitive(true);
  redraw();
}

void TableWindow::show_search(const std::string& terms) {
  // Comes first, since the search works on the live table and the search button is disabled while
  // saved feeds are shown.
  leave_feeds();
  search_bar_.set_search_mode(true);
  search_entry_.set_text(terms);
  search_entry_.grab_focus();
}

void TableWindow::choose_files() {
  // Held in a member because the native dialog is not owned by its parent window: a local pointer
  // would end it when this method returns, before any answer.
  chooser_ = Gtk::FileChooserNative::create(
      tr("Open Saved Feeds"), *this, Gtk::FileChooser::Action::OPEN, tr("_Open"), tr("_Cancel"));
  chooser_->set_select_multiple(true);
  auto feeds = Gtk::FileFilter::create();
  feeds->set_name(tr("Saved feeds (.json, .xz, .gz)"));
  // The patterns tell capitals from small letters. A name in other capitals, such as FEED.XZ, is
  // found under "All files".
  for (const char* pattern : {"*.json", "*.xz", "*.gz", "*.JSON"}) feeds->add_pattern(pattern);
  chooser_->add_filter(feeds);
  auto all = Gtk::FileFilter::create();
  all->set_name(tr("All files"));
  all->add_pattern("*");
  chooser_->add_filter(all);
  chooser_->signal_response().connect([this](int response) {
    if (response != static_cast<int>(Gtk::ResponseType::ACCEPT)) return;
    std::vector<std::string> paths;
    auto files = chooser_->get_files();
    for (guint i = 0; i < files->get_n_items(); ++i) {
      auto file = std::dynamic_pointer_cast<Gio::File>(files->get_object(i));
      // A file without a local path is left out, as for files dropped on the window.
      if (file && !file->get_path().empty()) paths.push_back(file->get_path());
    }
    // With no usable path the window stays on the page it was showing.
    if (!paths.empty()) open_feeds(std::move(paths));
  });
  chooser_->show();
}

// Reads the files in a thread of their own, so the window stays usable meanwhile. The result comes
// back through feeds_result_ and feeds_done_ to feeds_read, which shows it.
void TableWindow::open_feeds(std::vector<std::string> paths) {
  // Assigning to a thread that has not been joined ends the program, so an earlier read is waited
  // for. The window does not respond during that wait.
  if (feeds_reader_.joinable()) feeds_reader_.join();
  // Enters the saved feeds mode before the read begins. From here on redraw leaves the page alone,
  // and feeds_read accepts the result.
  back_button_.set_visible(true);
  search_button_.set_sensitive(false);
  search_bar_.set_search_mode(false);
  show_status("", tr("Reading the saved feeds"), "", true, false);
  // The paths are moved into the thread, since the argument is gone once this method returns.
  feeds_reader_ = std::thread([this, paths = std::move(paths)] {
    client::SavedFeeds read = client::read_saved_feeds(paths);
    {
      // The lock covers the handing over alone, not the reading, so feeds_read never waits for a
      // file. It is released before the signal, which comes when the result is in place.
      const std::lock_guard lock(feeds_mutex_);
      feeds_result_ = std::move(read);
    }
    feeds_done_.emit();
  });
}

void TableWindow::feeds_read() {
  std::optional<client::SavedFeeds> read;
  {
    const std::lock_guard lock(feeds_mutex_);
    // Takes the result and leaves nothing behind, so that it is shown once and not again at the
    // next signal.
    read = std::exchange(feeds_result_, std::nullopt);
  }
  // Leaves feeds_reader_ free for the next read.
  if (feeds_reader_.joinable()) feeds_reader_.join();
  // The result can be missing when two reads follow closely: the second may replace the first
  // before the first signal is handled, which then takes it and leaves the second signal none. It
  // is also dropped if the user went back to the live table.
  if (read && back_button_.get_visible()) show_feeds(*read);
}

// Rebuilds the page from nothing for each read. Files that failed are listed above the standings,
// so one bad file does not hide what the others say.
void TableWindow::show_feeds(const client::SavedFeeds& feeds) {
  while (Gtk::Widget* child = feeds_errors_.get_first_child()) feeds_errors_.remove(*child);
  while (Gtk::Widget* child = feeds_list_.get_first_child()) feeds_list_.remove(*child);
  for (const auto& unread : feeds.unread) {
    // A read error says where the text went wrong, in words rather than in the service's form.
    const std::optional<ReadError>& read_error = unread.error.read_error;
    auto* line = Gtk::make_managed<Gtk::Label>(
        read_error
            ? fill(tr("Could not read {1} (line {2}, column {3}): {4}"),
                   {unread.name, client::grouped(read_error->line),
                    client::grouped(read_error->column), shown_name(read_error->message)})
            : fill(tr("Could not read {1}: {2}"), {unread.name, shown_name(unread.error.reason)}));
    line->set_xalign(0);
    line->set_wrap(true);
    line->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    line->add_css_class("error");
    feeds_errors_.append(*line);
  }
  // No report means there are no standings: the heading says so, the errors stay above an empty
  // list, and the rest is skipped.
  if (!feeds.report) {
    feeds_heading_.set_text(tr("No saved feed could be read"));
    stack_.set_visible_child("feeds");
    return;
  }
  const client::QualifyReport& report = *feeds.report;
  // The last feed dates the heading. This relies on a report holding at least one feed.
  const auto& latest = report.feeds.back();
  std::size_t qualified = 0;
  for (const auto& standing : report.standings) qualified += standing.qualifies;
  const std::string published = latest.published ? *latest.published : tr("an unknown date");
  // The plural form follows the number of candidates and not the number that qualify: "1 of 12
  // candidates qualify" takes the plural because of the 12.
  feeds_heading_.set_text(fill(
      ntr("{1} of {2} candidate qualifies in the feed published on {3}",
          "{1} of {2} candidates qualify in the feed published on {3}", report.standings.size()),
      {client::grouped(qualified), client::grouped(report.standings.size()), published}));
  // With a single feed, a date since when a candidate qualifies would only repeat the one in the
  // heading.
  const bool several = report.feeds.size() > 1;
  std::size_t rank = 0;
  // The order is a list of positions, and the standings themselves are not moved. The same index
  // therefore serves standings and first_qualified, which run side by side.
  for (const std::size_t index : client::reading_order(report.standings)) {
    const client::Qualification& q = report.standings[index];
    const auto& first = report.first_qualified[index];
    std::optional<std::string_view> since;
    // A date needs three things: several feeds, one in which the candidate first qualified, and a
    // publication date in that feed. The view borrows its text from the report, which lasts
    // through this call.
    if (several && first && report.feeds[*first].published) since = *report.feeds[*first].published;
    const std::string shown = shown_name(q.candidate);
    const std::string line = qualification_line(q.qualifies, since, q.counted, q.departements);
    auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    box->set_margin_start(12);
    box->set_margin_end(12);
    box->set_margin_top(8);
    box->set_margin_bottom(8);
    auto* head = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    auto* rank_label = Gtk::make_managed<Gtk::Label>(std::to_string(++rank));
    rank_label->set_width_chars(2);
    rank_label->set_xalign(1);
    rank_label->add_css_class("dim-label");
    auto* name = Gtk::make_managed<Gtk::Label>();
    name->set_text(shown);
    name->set_tooltip_text(shown);
    name->set_ellipsize(Pango::EllipsizeMode::END);
    name->set_xalign(0);
    name->set_hexpand(true);
    name->set_width_chars(8);
    auto* count = Gtk::make_managed<Gtk::Label>(client::grouped(q.sponsorships));
    count->add_css_class("numeric");
    head->append(*rank_label);
    head->append(*name);
    // The mark is added for those who qualify and takes no room in the other rows.
    if (q.qualifies) {
      auto* mark = Gtk::make_managed<Gtk::Image>();
      mark->set_from_icon_name("object-select-symbolic");
      mark->add_css_class("success");
      head->append(*mark);
    }
    head->append(*count);
    auto* detail = Gtk::make_managed<Gtk::Label>(line);
    detail->set_xalign(0);
    detail->set_wrap(true);
    detail->add_css_class("dim-label");
    detail->set_margin_start(32);
    box->append(*head);
    box->append(*detail);
    // The row gets one sentence for screen readers just below, so its separate labels are hidden
    // from them.
    hide_from_readers(*box);
    row->set_child(*box);
    set_accessible_label(
        *row, fill(tr("{1}. {2}: {3}, {4}."),
                   {std::to_string(rank), shown, sponsorships_text(q.sponsorships), line}));
    // This list has no sort function, so the order of appending is the order shown and must match
    // the ranks.
    feeds_list_.append(*row);
  }
  stack_.set_visible_child("feeds");
}

}  // namespace kestrand::gtk
