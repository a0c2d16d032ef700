#include "ctl/options.h"

#include <cstdio>

namespace kestrand::ctl {

ValueOption value_option(std::span<const std::string_view> args, std::size_t& i,
                         std::string_view name) {
  const std::string_view arg = args[i];
  if (arg == name) {
    if (i + 1 == args.size()) return {ValueOption::Match::missing_value, {}};
    return {ValueOption::Match::value, args[++i]};
  }
  if (arg.starts_with(name) && arg.substr(name.size()).starts_with('='))
    return {ValueOption::Match::value, arg.substr(name.size() + 1)};
  return {ValueOption::Match::other, {}};
}

ColourOption colour_option(std::string_view arg) {
  constexpr std::string_view name = "--color";
  if (arg == name) return {true, ColourChoice::always};
  if (arg.starts_with(name) && arg.substr(name.size()).starts_with('='))
    return {true, parse_colour_choice(arg.substr(name.size() + 1))};
  return {false, std::nullopt};
}

int colour_usage_error(std::string_view usage) {
  std::fprintf(stderr, "kestrandctl: --color takes auto, always or never\n%.*s",
               static_cast<int>(usage.size()), usage.data());
  return 2;
}

}  // namespace kestrand::ctl
