/*
 * Turns command-line arguments into option structs, and supplies the help items that describe
 * them. Each reader walks its arguments once, from left to right, and stops at the first error or
 * help request, so an error before --help wins over it. Options with a value go through
 * option_value, which advances the caller's index when the value is a separate argument. Views in
 * the results point into the caller's arguments, which must outlive them.
 */
#include "ctl/options.h"

#include <charconv>

#include "ctl/messages.h"

namespace kestrand::ctl {
namespace {

bool is_help(std::string_view arg) {
  return arg == "-h" || arg == "--help";
}

// The value of "NAME=VALUE"; nullopt when `arg` is not of that form.
std::optional<std::string_view> joined_value(std::string_view arg, std::string_view name) {
  // The "=" must follow the name directly: "--topmost=3" is not "--top". "--top=" does match, with
  // an empty value.
  if (!arg.starts_with(name) || !arg.substr(name.size()).starts_with('=')) return std::nullopt;
  return arg.substr(name.size() + 1);
}

// The value of an option that takes one, "--NAME VALUE" or "--NAME=VALUE", moving `i` past it;
// nullopt when `args[i]` is not that option. Error: the option has no value.
std::expected<std::optional<std::string_view>, std::string> option_value(
    std::span<const std::string_view> args, std::size_t& i, std::string_view name) {
  // The next argument is taken whatever it looks like: in "--top --json", "--json" becomes the
  // value and is then refused as a number.
  if (args[i] == name) {
    if (i + 1 == args.size())
      return std::unexpected(fill(tr("option '{1}' needs a value"), {name}));
    return args[++i];
  }
  return joined_value(args[i], name);
}

std::expected<std::size_t, std::string> positive_number(std::string_view name,
                                                        std::string_view text) {
  // from_chars accepts no leading blank or plus sign, and for an unsigned type no minus sign.
  // Comparing `end` refuses trailing text such as "12x"; a number too large for size_t comes back
  // as an error.
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || end != text.data() + text.size() || number == 0)
    return std::unexpected(fill(tr("{1} takes a positive number, not '{2}'"), {name, text}));
  return number;
}

}  // namespace

std::string unknown_argument(std::string_view arg) {
  // A lone "-" and an empty argument are not called options; the size test also keeps front() off
  // an empty view.
  if (arg.size() > 1 && arg.front() == '-') return fill(tr("unrecognized option '{1}'"), {arg});
  return fill(tr("unexpected argument '{1}'"), {arg});
}

std::expected<BusArguments, std::string> read_bus_arguments(std::span<const std::string_view> args,
                                                            bool watch) {
  BusArguments out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (is_help(arg)) {
      out.help = true;
      return out;
    }
    // Three outcomes: an error when the value is missing, an empty optional when `arg` is
    // something else, or the value. In the second case `i` has not moved, so the tests below still
    // apply to `arg`.
    const auto top = option_value(args, i, "--top");
    if (!top) return std::unexpected(top.error());
    if (*top) {
      const auto number = positive_number("--top", **top);
      if (!number) return std::unexpected(number.error());
      // A repeated option overwrites the earlier one: "--top 3 --top 5" leaves 5.
      out.top = *number;
    } else if (arg == "--json") {
      out.json = true;
    } else if (watch && arg == "--notify") {
      out.notify = true;
    } else if (watch && (arg == "--quiet" || arg == "-q")) {
      out.quiet = true;
    } else if (arg == "--color") {
      // "--color" never takes the next argument as its value; a choice has to be joined with "=",
      // which the next branch reads.
      out.colour = ColourChoice::always;
    } else if (const auto when = joined_value(arg, "--color")) {
      const auto choice = parse_colour_choice(*when);
      if (!choice)
        return std::unexpected(fill(tr("--color takes auto, always or never, not '{1}'"), {*when}));
      out.colour = *choice;
    } else {
      return std::unexpected(unknown_argument(arg));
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
      // Everything after "--" is copied unread, so "--help" there is a file name. This test comes
      // before the help and option tests for that reason.
      out.files.insert(out.files.end(), args.begin() + i + 1, args.end());
      break;
    }
    if (is_help(arg)) {
      out.help = true;
      return out;
    }
    const auto content_type = option_value(args, i, "--content-type");
    if (!content_type) return std::unexpected(content_type.error());
    // Tests whether the option was given, not whether its value has text: "--content-type=" stores
    // an empty value, which differs from no value.
    if (*content_type) {
      out.content_type = **content_type;
    } else if (arg == "--json") {
      out.json = true;
    } else if (arg.size() > 1 && arg.front() == '-') {
      // The size test lets a lone "-" through to the files, where it stands for standard input.
      return std::unexpected(unknown_argument(arg));
    } else {
      out.files.push_back(arg);
    }
  }
  return out;
}

std::vector<HelpItem> bus_option_help(bool watch) {
  // Only option spellings containing a word for the reader, such as WHEN, go through tr(); the
  // others are typed exactly as shown.
  std::vector<HelpItem> items = {
      {"    --top N", tr("only the N most sponsored (on a terminal: even when they do not fit the "
                         "screen)")},
      {"    --json",
       tr("one JSON object {\"CANDIDATE\": COUNT, ...} per table, on a terminal too")},
      {tr("    --color[=WHEN]"),
       tr("colour the chart: auto (on a terminal, the default), always or "
          "never; never while NO_COLOR is set")},
  };
  if (watch) {
    items.push_back({"    --notify", tr("desktop notifications too: the largest gains of every "
                                        "update, and each candidate who reaches 500")});
    items.push_back({"-q, --quiet", tr("no table, only the notifications")});
  }
  items.push_back(help_option_help());
  return items;
}

std::vector<HelpItem> feed_option_help() {
  return {
      {tr("    --content-type VALUE"),
       tr("the Content-Type the server would have sent: its charset selects the text encoding "
          "of a feed without a byte-order mark (UTF-8 otherwise)")},
      {"    --json", tr("one JSON object instead of the text")},
      help_option_help(),
  };
}

HelpItem help_option_help() {
  return {"-h, --help", tr("show this help and exit")};
}

std::expected<bool, std::string> read_help_only(std::span<const std::string_view> args) {
  // The first argument decides: the body returns in either case, so nothing after it is looked at.
  for (const std::string_view arg : args) {
    if (is_help(arg)) return true;
    return std::unexpected(unknown_argument(arg));
  }
  return false;
}

}  // namespace kestrand::ctl
