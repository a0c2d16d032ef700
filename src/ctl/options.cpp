// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/options.h"

#include <charconv>

#include "client/shown_text.h"
#include "ctl/messages.h"

namespace kestrand::ctl {
namespace {

// An optional value never comes from the next argument: in "--color always" the second word is an
// argument of its own, which the bus commands refuse as unexpected.
enum class Takes { nothing, value, optional_value };

// One option of a command: its long name, its short letter (0: none), and whether it takes a
// value ("--top N" or "--top=N"; an optional value only as "--color=WHEN").
struct Option {
  std::string_view name;
  char letter;
  Takes takes;
};

// Options are told apart by address, not by name: the lists of each command hold pointers to these
// objects, and the parsed arguments are compared with &kHelp, &kTop and so on. A copy of one of
// them in a list would be parsed but match none of those comparisons.
constexpr Option kHelp{"--help", 'h', Takes::nothing};
constexpr Option kTop{"--top", 0, Takes::value};
constexpr Option kJson{"--json", 0, Takes::nothing};
constexpr Option kColour{"--color", 0, Takes::optional_value};
constexpr Option kNotify{"--notify", 0, Takes::nothing};
constexpr Option kQuiet{"--quiet", 'q', Takes::nothing};
constexpr Option kContentType{"--content-type", 0, Takes::value};
constexpr Option kNoPager{"--no-pager", 0, Takes::nothing};

// An argument read: an option with its value, or (option == nullptr) an operand.
struct Argument {
  // Points to one of the constants above, so it stays valid after parsing. `value` only views the
  // characters of the argument.
  const Option* option;
  std::optional<std::string_view> value;  // the option's value, or the operand itself
};

// The option that `written` ("--co", the part before any "=") names among `options`: the one of
// that exact name, else the only one it is the start of, as getopt_long reads them. Error: the
// usage message.
std::expected<const Option*, std::string> find_long(std::span<const Option* const> options,
                                                    std::string_view arg,
                                                    std::string_view written) {
  const Option* starting = nullptr;
  std::size_t found = 0;
  for (const Option* option : options) {
    // An exact name wins at once, even if a longer option in the list begins with it.
    if (option->name == written) return option;
    // More than the two dashes is required, since "--" begins every name: "--=x" would otherwise
    // mean --help where that is the only option.
    if (written.size() > 2 && option->name.starts_with(written)) {
      starting = option;
      ++found;
    }
  }
  // None and several are refused alike. What counts as unambiguous depends on the command: "--no"
  // is --notify for watch and --no-pager for qualify, so a new option can make a short form that
  // worked before fail.
  if (found == 1) return starting;
  return std::unexpected(unknown_argument(arg));
}

// Reads `args` into options and operands: long options by their name or an unambiguous start of
// it, "-h" and the other letters, "--" (with `operands`, everything after it is an operand), "-"
// an operand. Stops after -h, --help: what follows is not read. Error: the usage message.
std::expected<std::vector<Argument>, std::string> read_arguments(
    std::span<const std::string_view> args, std::span<const Option* const> options, bool operands) {
  std::vector<Argument> read;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Must come before the tests for options. Where operands are not taken, "--" gets as far as
    // the letters, matches none and is reported as an unrecognized option.
    if (operands && arg == "--") {
      for (++i; i < args.size(); ++i) read.push_back({nullptr, args[i]});
      break;
    }
    if (arg.starts_with("--") && arg.size() > 2) {
      const std::size_t equals = arg.find('=');
      // Without "=", `equals` is npos and substr takes the whole argument. "--top=5" is split at 5
      // into "--top" and "5".
      const std::string_view written = arg.substr(0, equals);
      const auto option = find_long(options, arg, written);
      if (!option) return std::unexpected(option.error());
      const Option& found = **option;
      std::optional<std::string_view> value;
      if (equals != std::string_view::npos) {
        if (found.takes == Takes::nothing)
          return std::unexpected(
              fill(tr("option '{1}' does not take a value"), {std::string(found.name)}));
        // "--top=" gives an empty value, which differs from none: the check of the value then
        // judges it.
        value = arg.substr(equals + 1);
      } else if (found.takes == Takes::value) {
        if (i + 1 == args.size())
          return std::unexpected(fill(tr("option '{1}' needs a value"), {std::string(found.name)}));
        // Taken whatever it looks like, and skipped by the loop: in "--top --json" the value is
        // "--json", which positive_number refuses later.
        value = args[++i];
      }
      read.push_back({&found, value});
      // Mistakes after --help are therefore not reported, while those before it still are.
      if (&found == &kHelp) break;
      continue;
    }
    // Exactly one letter: combined letters such as "-qh" are not split and end in the refusal
    // below.
    if (arg.size() == 2 && arg.front() == '-') {
      const Option* letter = nullptr;
      for (const Option* option : options)
        if (option->letter != 0 && option->letter == arg[1]) letter = option;
      if (letter == nullptr) return std::unexpected(unknown_argument(arg));
      read.push_back({letter, std::nullopt});
      if (letter == &kHelp) break;
      continue;
    }
    // "-" alone is an operand, which read_feed_file takes as standard input; longer words with a
    // dash are unknown options. Commands without operands refuse both.
    if (!operands || (arg.size() > 1 && arg.front() == '-'))
      return std::unexpected(unknown_argument(arg));
    read.push_back({nullptr, arg});
  }
  return read;
}

std::expected<std::size_t, std::string> positive_number(std::string_view name,
                                                        std::string_view text) {
  // from_chars skips no blanks, accepts no "+" and, for an unsigned type, no "-", so " 5", "+5"
  // and "-5" all fail. In "12x" it stops at the "x", which the comparison with the end of the text
  // catches.
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // On overflow `end` is past all the digits, so this holds only for text made of digits alone;
  // digits with something after them get the other message.
  if (error == std::errc::result_out_of_range && end == text.data() + text.size())
    return std::unexpected(fill(tr("'{1}' is too large for {2}"), {shown_argument(text), name}));
  if (error != std::errc{} || end != text.data() + text.size() || number == 0)
    return std::unexpected(
        fill(tr("{1} takes a positive number, not '{2}'"), {name, shown_argument(text)}));
  return number;
}

}  // namespace

std::string shown_argument(std::string_view arg) {
  return client::shown_text(arg).text;
}

std::string unknown_argument(std::string_view arg) {
  // A single "-" is no option, so it is reported as an unexpected argument.
  if (arg.size() > 1 && arg.front() == '-')
    return fill(tr("unrecognized option '{1}'"), {shown_argument(arg)});
  return fill(tr("unexpected argument '{1}'"), {shown_argument(arg)});
}

// The list chosen by `watch` is what makes an option known: `counts` reports --notify and --quiet
// as unrecognized. Options are applied in the order given, so the last of a repeated one wins:
// "--top 5 --top 9" gives 9.
std::expected<BusArguments, std::string> read_bus_arguments(std::span<const std::string_view> args,
                                                            bool watch) {
  static constexpr const Option* kCounts[] = {&kTop, &kJson, &kColour, &kHelp};
  static constexpr const Option* kWatch[] = {&kTop, &kJson, &kColour, &kNotify, &kQuiet, &kHelp};
  // The two arrays differ in length and hence in type; naming the span for one lets the other
  // convert to it.
  const auto read =
      read_arguments(args, watch ? std::span<const Option* const>(kWatch) : kCounts, false);
  if (!read) return std::unexpected(read.error());
  BusArguments out;
  for (const Argument& argument : *read) {
    if (argument.option == &kHelp) {
      out.help = true;
    } else if (argument.option == &kTop) {
      // The value is there: read_arguments has refused --top without one.
      const auto number = positive_number(kTop.name, *argument.value);
      if (!number) return std::unexpected(number.error());
      out.top = *number;
    } else if (argument.option == &kJson) {
      out.json = true;
    } else if (argument.option == &kNotify) {
      out.notify = true;
    } else if (argument.option == &kQuiet) {
      out.quiet = true;
    } else if (argument.option == &kColour) {
      // A bare --color means always; a value given with "=" replaces this.
      out.colour = ColourChoice::always;
      if (argument.value) {
        const auto choice = parse_colour_choice(*argument.value);
        if (!choice)
          return std::unexpected(fill(tr("--color takes auto, always or never, not '{1}'"),
                                      {shown_argument(*argument.value)}));
        out.colour = *choice;
      }
    }
  }
  return out;
}

// Operands are collected in their order, duplicates included. An empty list is no error here, so
// the caller decides what no file means.
std::expected<FeedArguments, std::string> read_feed_arguments(
    std::span<const std::string_view> args, bool pager) {
  static constexpr const Option* kParse[] = {&kContentType, &kJson, &kHelp};
  static constexpr const Option* kQualify[] = {&kContentType, &kJson, &kNoPager, &kHelp};
  const auto read =
      read_arguments(args, pager ? std::span<const Option* const>(kQualify) : kParse, true);
  if (!read) return std::unexpected(read.error());
  FeedArguments out;
  for (const Argument& argument : *read) {
    if (argument.option == nullptr) {
      out.files.push_back(*argument.value);
    } else if (argument.option == &kHelp) {
      out.help = true;
    } else if (argument.option == &kContentType) {
      out.content_type = *argument.value;
    } else if (argument.option == &kJson) {
      out.json = true;
    } else if (argument.option == &kNoPager) {
      out.no_pager = true;
    }
  }
  return out;
}

// Written by hand beside the lists in read_bus_arguments: an option added there needs its line
// here too. The four blanks before a long name fill the place of "-q, ", so that the names line
// up.
std::vector<HelpItem> bus_option_help(bool watch) {
  std::vector<HelpItem> items = {
      {"    --top N", tr("only the N most sponsored (on a terminal: even when they do not fit the "
                         "screen)")},
      {"    --json",
       tr("one JSON object {\"CANDIDATE\": COUNT, ...} per table, on a terminal too")},
      {tr("    --color[=WHEN]"),
       tr("colour the chart: auto (on a terminal, the default), always (through a pipe too) or "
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

// Goes with read_feed_arguments and its `pager` in the same way.
std::vector<HelpItem> feed_option_help(bool pager) {
  std::vector<HelpItem> items = {
      {tr("    --content-type TYPE"),
       tr("the Content-Type the server would have sent: its charset selects the text encoding "
          "of a feed without a byte-order mark (UTF-8 otherwise)")},
      {"    --json", tr("one JSON object instead of the text")},
  };
  if (pager)
    items.push_back({"    --no-pager", tr("never page the text, even on a terminal (otherwise "
                                          "PAGER, else less -FRX)")});
  items.push_back(help_option_help());
  return items;
}

HelpItem help_option_help() {
  return {"-h, --help", tr("show this help and exit")};
}

// Whether help was asked for, in commands without other options. The list holds only kHelp and
// operands are refused, so anything that was read successfully is a request for help; no arguments
// give false.
std::expected<bool, std::string> read_help_only(std::span<const std::string_view> args) {
  static constexpr const Option* kOnlyHelp[] = {&kHelp};
  const auto read = read_arguments(args, kOnlyHelp, false);
  if (!read) return std::unexpected(read.error());
  return !read->empty();
}

}  // namespace kestrand::ctl
