// SPDX-License-Identifier: GPL-3.0-or-later
// The arguments of kestrandctl's commands, read into values. A usage error comes back as its
// message (one line, in the user's language); usage_or_help ends the command on it or on --help.
#pragma once

#include <cstddef>
#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/help_text.h"
#include "ctl/reporting.h"
#include "ctl/terminal.h"

namespace kestrand::ctl {

/// The arguments of the commands that read the service: counts [--top N] [--json]
/// [--color[=WHEN]], and for watch also [--notify] [--quiet].
struct BusArguments {
  bool help = false;  // -h or --help: nothing after it was read
  bool json = false;
  bool notify = false;
  bool quiet = false;              // no table at all (watch --notify from a unit)
  std::optional<std::size_t> top;  // the most sponsored N only
  ColourChoice colour = ColourChoice::automatic;
};

/// Reads them; --notify and --quiet only for `watch`. "--color" alone is always, as ls and grep
/// read it; "--top N" and "--top=N" take a positive number. A long option may be shortened to
/// any start that no other option shares ("--col=never"), as getopt_long reads them. Error: the
/// usage message, any argument in it made safe to show.
std::expected<BusArguments, std::string> read_bus_arguments(std::span<const std::string_view> args,
                                                            bool watch);

/// The help of those options, in the order of the usage line; --notify and --quiet for `watch`.
std::vector<HelpItem> bus_option_help(bool watch);

/// The arguments of the commands that read feed files: [--content-type TYPE] [--json] [--] FILE...,
/// and for qualify also [--no-pager].
struct FeedArguments {
  bool help = false;  // -h or --help: nothing after it was read
  bool json = false;
  bool no_pager = false;
  std::optional<std::string_view> content_type;
  std::vector<std::string_view> files;  // after "--", every argument is a file
};

/// Reads them ("--content-type TYPE" or "--content-type=TYPE"; --no-pager only with `pager`), long
/// options shortened as read_bus_arguments reads them. Error: the usage message.
std::expected<FeedArguments, std::string> read_feed_arguments(
    std::span<const std::string_view> args, bool pager = false);

/// The help of those options; --no-pager with `pager`.
std::vector<HelpItem> feed_option_help(bool pager = false);

/// The help of -h, --help: the last item of every list of options.
HelpItem help_option_help();

/// Reads arguments that can only ask for help (-h, --help). Error: the usage message.
std::expected<bool, std::string> read_help_only(std::span<const std::string_view> args);

/// The usage message for an argument that is not an option of the command.
std::string unknown_argument(std::string_view arg);

/// `arg` (outside input) as a usage message shows it: made safe to show (shown_text).
std::string shown_argument(std::string_view arg);

inline bool wants_help(const BusArguments& arguments) {
  return arguments.help;
}
inline bool wants_help(const FeedArguments& arguments) {
  return arguments.help;
}
inline bool wants_help(bool help) {
  return help;
}

/// The exit status when a command's arguments end it before its work: a usage error (reported by
/// usage_error, 2) or --help (`help()` on standard output, 0). Nothing: the command goes on.
template <class Arguments, class HelpText>
std::optional<int> usage_or_help(const std::expected<Arguments, std::string>& arguments,
                                 std::string_view command, HelpText help) {
  if (!arguments) return usage_error(command, arguments.error());
  if (!wants_help(*arguments)) return std::nullopt;
  return write_output(command, help()) ? kExitSuccess : kExitUsage;
}

}  // namespace kestrand::ctl
