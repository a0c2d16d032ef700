#include "ctl/options.h"

#include <cstdio>

namespace kestrand::ctl {
namespace {

bool is_help(std::string_view arg) {
  return arg == "-h" || arg == "--help";
}

// The value of "NAME=VALUE"; nullopt when `arg` is not of that form.
std::optional<std::string_view> joined_value(std::string_view arg, std::string_view name) {
  if (!arg.starts_with(name) || !arg.substr(name.size()).starts_with('=')) return std::nullopt;
  return arg.substr(name.size() + 1);
}

}  // namespace

std::expected<BusArguments, std::string> read_bus_arguments(std::span<const std::string_view> args,
                                                            bool with_notify) {
  BusArguments out;
  for (const std::string_view arg : args) {
    if (is_help(arg)) {
      out.help = true;
      return out;
    }
    if (arg == "--json") {
      out.json = true;
    } else if (with_notify && arg == "--notify") {
      out.notify = true;
    } else if (arg == "--color") {
      out.colour = ColourChoice::always;
    } else if (const auto when = joined_value(arg, "--color")) {
      const auto choice = parse_colour_choice(*when);
      if (!choice) return std::unexpected("--color takes auto, always or never");
      out.colour = *choice;
    } else {
      return std::unexpected("unknown argument '" + std::string(arg) + "'");
    }
  }
  return out;
}

std::expected<FeedArguments, std::string> read_feed_arguments(
    std::span<const std::string_view> args) {
  FeedArguments out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      out.files.insert(out.files.end(), args.begin() + i + 1, args.end());
      break;
    }
    if (is_help(arg)) {
      out.help = true;
      return out;
    }
    if (arg == "--json") {
      out.json = true;
    } else if (arg == "--content-type") {
      if (i + 1 == args.size()) return std::unexpected("--content-type needs a value");
      out.content_type = args[++i];
    } else if (const auto value = joined_value(arg, "--content-type")) {
      out.content_type = *value;
    } else if (arg.size() > 1 && arg.front() == '-') {
      return std::unexpected("unknown option '" + std::string(arg) + "'");
    } else {
      out.files.push_back(arg);
    }
  }
  return out;
}

int usage_error(std::string_view who, std::string_view message, std::string_view usage) {
  std::fprintf(stderr, "%.*s: %.*s\n%.*s", static_cast<int>(who.size()), who.data(),
               static_cast<int>(message.size()), message.data(), static_cast<int>(usage.size()),
               usage.data());
  return 2;
}

}  // namespace kestrand::ctl
