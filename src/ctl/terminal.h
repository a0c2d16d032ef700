// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal kestrandctl may be writing to: whether there is one, its size, and whether to
// colour. Only reads: nothing here writes to the terminal or changes its modes.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kestrand::ctl {

struct TerminalSize {
  std::size_t columns;
  std::size_t rows;
};

/// The size of the terminal on `fd`: TIOCGWINSZ; else the positive integers in COLUMNS and LINES;
/// else 80 columns, 24 rows (each dimension on its own).
TerminalSize terminal_size(int fd);

enum class ColourChoice { automatic, always, never };

/// Reads the value of --color: "auto", "always" or "never"; nullopt for anything else.
std::optional<ColourChoice> parse_colour_choice(std::string_view value);

/// Whether to colour: never when NO_COLOR is set to a non-empty value (no-color.org); otherwise
/// `always` and `never` say so, and `automatic` colours a terminal unless TERM is "dumb".
bool use_colour(ColourChoice choice, bool on_terminal);

}  // namespace kestrand::ctl
