// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/help_text.h"

#include <algorithm>

#include "client/shown_text.h"
#include "ctl/messages.h"

namespace kestrand::ctl {
namespace {

// The terms of a list take at most this many columns; a longer term has its text below it.
constexpr std::size_t kMostTermColumns = 24;
constexpr std::size_t kListIndent = 2;

// Appends `text` wrapped to `columns`, its first line after `first`, the others after `indent`
// blanks.
void append_wrapped(std::string& out, std::string_view first, std::size_t indent,
                    std::string_view text, std::size_t columns) {
  // The sizes are unsigned, so a lead as wide as the line or wider must not be subtracted; one
  // column is left instead, which puts each word on its own line.
  const auto room = [columns](std::size_t used) { return columns > used ? columns - used : 1; };
  bool first_line = true;
  for (const std::string& line :
       wrap_words(text, room(indent), room(client::display_width(first)))) {
    if (first_line) {
      out += first;
    } else {
      out.append(indent, ' ');
    }
    out += line;
    out += '\n';
    first_line = false;
  }
  // Empty text yields no lines from wrap_words, but the lead, such as an option's term, must still
  // be printed.
  if (first_line) out += std::string(first) + '\n';
}

}  // namespace

// Fills each line greedily. With 5 columns and 4 for the first line, "aa bbb c" gives "aa", since
// 2 + 1 + 3 is over 4, and then "bbb c", which takes exactly 5. Empty or blank text gives no
// lines.
std::vector<std::string> wrap_words(std::string_view text, std::size_t columns,
                                    std::size_t first_columns) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t used = 0;
  while (!text.empty()) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    // For the last word find() returns npos, the largest size, so the minimum is the rest of the
    // text.
    const std::size_t end = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    const std::size_t width = client::display_width(word);
    // The test for a non-empty line lets a word wider than the limit stand alone instead of
    // pushing an empty line before it. `lines` is empty only while the first line is being filled.
    if (used != 0 && used + 1 + width > (lines.empty() ? first_columns : columns)) {
      lines.push_back(std::move(line));
      // A moved-from string has an unspecified content, so it is cleared before reuse.
      line.clear();
      used = 0;
    }
    if (used != 0) {
      line += ' ';
      ++used;
    }
    line += word;
    used += width;
  }
  if (used != 0) lines.push_back(std::move(line));
  return lines;
}

std::string format_help(const Help& help, std::size_t columns) {
  std::string out;
  const std::string usage = tr("Usage: ");
  const std::size_t usage_width = client::display_width(usage);
  for (std::size_t i = 0; i < help.usage.size(); ++i) {
    // A form that continues goes on under the words after the command's name.
    const std::string& form = help.usage[i];
    // The second blank ends the command's name. In "kestrandctl counts [OPTION]..." it is at 18,
    // so after "Usage: " (7 columns) the continuation starts at 7 + 18 + 1 = 26, under "[OPTION]".
    // Without any blank, npos + 1 wraps to 0 and the search fails again, leaving the indent at the
    // usage width.
    const std::size_t name_end = form.find(' ', form.find(' ') + 1);
    const std::size_t indent =
        usage_width +
        (name_end == std::string::npos ? 0 : client::display_width(form.substr(0, name_end)) + 1);
    const std::string lead = i == 0 ? usage : std::string(usage_width, ' ');
    // Capped at half the width, so that a long name leaves room for the words.
    append_wrapped(out, lead, std::min(indent, columns / 2), form, columns);
  }
  for (std::size_t i = 0; i < help.paragraphs.size(); ++i) {
    if (i != 0) out += '\n';
    append_wrapped(out, "", 0, help.paragraphs[i], columns);
  }
  for (const HelpList& list : help.lists) {
    out += '\n';
    out += list.title;
    out += '\n';
    std::size_t term_columns = 0;
    for (const HelpItem& item : list.items) {
      const std::size_t width = client::display_width(item.term);
      // Wider terms do not count, or a single one would push the texts of the whole list to the
      // right.
      if (width <= kMostTermColumns) term_columns = std::max(term_columns, width);
    }
    const std::size_t indent = kListIndent + term_columns + 2;
    for (const HelpItem& item : list.items) {
      std::string lead(kListIndent, ' ');
      lead += item.term;
      const std::size_t width = kListIndent + client::display_width(item.term);
      // If the widest counted term is "-h, --help" (10 columns), texts start at 2 + 10 + 2 = 14.
      // That term just fits, with two blanks after it; one of 30 columns gets a line of its own
      // and its text begins below, at column 14.
      if (width + 2 > indent) {
        out += lead + '\n';
        lead = std::string(indent, ' ');
      } else {
        lead.append(indent - width, ' ');
      }
      append_wrapped(out, lead, indent, item.text, columns);
    }
  }
  for (const std::string& note : help.notes) {
    out += '\n';
    append_wrapped(out, "", 0, note, columns);
  }
  return out;
}

}  // namespace kestrand::ctl
