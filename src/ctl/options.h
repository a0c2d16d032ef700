// The arguments of kestrandctl's verbs: the options that several of them share, read into values.
// A usage error comes back as its message; usage_error reports it.
#pragma once

#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/terminal.h"

namespace kestrand::ctl {

/// The arguments of the verbs that read the service: [--json] [--color[=WHEN]] [--notify].
struct BusArguments {
  bool help = false;  // -h or --help: nothing after it was read
  bool json = false;
  bool notify = false;
  ColourChoice colour = ColourChoice::automatic;
};

/// Reads them; --notify only when `with_notify`. "--color" alone is always, as ls and grep read
/// it. Error: the usage message ("unknown argument 'X'", "--color takes auto, always or never").
std::expected<BusArguments, std::string> read_bus_arguments(std::span<const std::string_view> args,
                                                            bool with_notify);

/// The arguments of the verbs that read feed files: [--content-type VALUE] [--json] [--] FILE...
struct FeedArguments {
  bool help = false;  // -h or --help: nothing after it was read
  bool json = false;
  std::optional<std::string_view> content_type;
  std::vector<std::string_view> files;  // after "--", every argument is a file
};

/// Reads them ("--content-type VALUE" or "--content-type=VALUE"). Error: the usage message.
std::expected<FeedArguments, std::string> read_feed_arguments(
    std::span<const std::string_view> args);

/// Writes "WHO: MESSAGE" and `usage` on standard error; returns 2, the status of a usage error.
int usage_error(std::string_view who, std::string_view message, std::string_view usage);

/// The exit status when a verb's arguments end it before its work: a usage error (reported as
/// usage_error does, 2) or --help (`usage` on standard output, 0). Nothing: the verb goes on.
template <class Arguments>
std::optional<int> usage_or_help(const std::expected<Arguments, std::string>& arguments,
                                 std::string_view who, std::string_view usage) {
  if (!arguments) return usage_error(who, arguments.error(), usage);
  if (!arguments->help) return std::nullopt;
  std::fwrite(usage.data(), 1, usage.size(), stdout);
  return 0;
}

}  // namespace kestrand::ctl
