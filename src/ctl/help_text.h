// SPDX-License-Identifier: GPL-3.0-or-later
// The help of kestrandctl and of each of its commands, in one layout: the usage lines, what the
// command does, its options (or commands) in two columns, the exit status. Wrapped to the width
// by display width, so that a translation fits as the English text does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand::ctl {

/// The width of every help: one column less than the narrowest common terminal.
inline constexpr std::size_t kHelpColumns = 79;

struct HelpItem {
  std::string term;  // "-h, --help", "--top N", "counts"
  std::string text;  // what it does
};

struct HelpList {
  std::string title;  // "Options:", "Commands:"
  std::vector<HelpItem> items;
};

struct Help {
  std::vector<std::string> usage;       // each a form, without "Usage: " ("kestrandctl counts ...")
  std::vector<std::string> paragraphs;  // the first says in one sentence what it does
  std::vector<HelpList> lists;
  std::vector<std::string> notes;  // after the lists; the last one gives the exit statuses
};

/// The help as text: "Usage: " and the forms (a long one continues under its start), the
/// paragraphs, each list under its title with the items' terms in one column (a term too wide
/// for it puts its text on the next line), the notes; paragraphs, lists and notes separated by an
/// empty line. No line is wider than `columns`, except a word that is wider by itself.
std::string format_help(const Help& help, std::size_t columns = kHelpColumns);

/// `text` cut into lines of at most `columns` columns (the first of at most `first_columns`) at
/// its spaces (a longer word stands alone on its line); runs of spaces between words become one.
std::vector<std::string> wrap_words(std::string_view text, std::size_t columns,
                                    std::size_t first_columns);

}  // namespace kestrand::ctl
