// The options that several verbs of kestrandctl share, read from their arguments.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "ctl/terminal.h"

namespace kestrand::ctl {

struct ValueOption {
  enum class Match { other, missing_value, value };
  Match match;
  std::string_view value;
};

/// At args[i]: "NAME VALUE" (then i moves to VALUE) or "NAME=VALUE"; `other` for any other
/// argument.
ValueOption value_option(std::span<const std::string_view> args, std::size_t& i,
                         std::string_view name);

struct ColourOption {
  bool matched;                        // the argument is --color or --color=WHEN
  std::optional<ColourChoice> choice;  // nullopt: WHEN is not auto, always or never
};

/// "--color" (always, as ls and grep read it) or "--color=auto|always|never".
ColourOption colour_option(std::string_view arg);

/// Reports a --color whose WHEN is not auto, always or never, then `usage`; returns 2.
int colour_usage_error(std::string_view usage);

}  // namespace kestrand::ctl
