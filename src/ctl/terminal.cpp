// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/terminal.h"

#include <sys/ioctl.h>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace kestrand::ctl {
namespace {

std::size_t positive_variable(const char* name, std::size_t fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr) return fallback;
  const std::string_view text(value);
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars stops at the first character that is no digit and still succeeds, so "80x24" would
  // pass as 80 without the end test. Empty, negative, overflowing and zero values give the
  // fallback too.
  if (error != std::errc{} || end != text.data() + text.size() || number == 0) return fallback;
  return number;
}

}  // namespace

TerminalSize terminal_size(int fd) {
  winsize size{};
  const bool known = ioctl(fd, TIOCGWINSZ, &size) == 0;
  // Width and height fall back separately: a terminal reporting 0 columns and 50 rows keeps the 50
  // and takes COLUMNS, or 80.
  return {known && size.ws_col > 0 ? size.ws_col : positive_variable("COLUMNS", 80),
          known && size.ws_row > 0 ? size.ws_row : positive_variable("LINES", 24)};
}

std::optional<ColourChoice> parse_colour_choice(std::string_view value) {
  if (value == "auto") return ColourChoice::automatic;
  if (value == "always") return ColourChoice::always;
  if (value == "never") return ColourChoice::never;
  return std::nullopt;
}

bool use_colour(ColourChoice choice, bool on_terminal) {
  // A person who set NO_COLOR never gets colour from us, whatever a script or alias passes.
  const char* no_colour = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as not set.
  if (no_colour != nullptr && *no_colour != '\0') return false;
  // An explicit choice is settled before TERM and the terminal are considered, so "always" colours
  // a pipe too.
  if (choice != ColourChoice::automatic) return choice == ColourChoice::always;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  return on_terminal;
}

}  // namespace kestrand::ctl
