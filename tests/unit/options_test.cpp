// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctl/messages.h"

namespace kestrand::ctl {
namespace {

// Each row is read on its own, and the flag matters as much as the arguments: --notify and -q are
// accepted only in rows where watch is true. The same flag widens the set of names a shortened
// option is matched against.
TEST(Options, ReadsWhatTheCommandsTakeAndRefusesTheRestInOneLine) {
  struct Case {
    std::vector<std::string_view> args;
    bool watch;
    const char* error;  // "" when the arguments are fine
  };
  const Case cases[] = {
      {{"--top", "12", "--json", "--color=never"}, false, ""},
      {{"--top=3", "--notify", "-q"}, true, ""},
      {{"--top"}, false, "option '--top' needs a value"},
      {{"--top", "0"}, false, "--top takes a positive number, not '0'"},
      {{"--top=12x"}, false, "--top takes a positive number, not '12x'"},
      {{"--top=-1"}, false, "--top takes a positive number, not '-1'"},
      {{"--color=sometimes"}, false, "--color takes auto, always or never, not 'sometimes'"},
      {{"--notify"}, false, "unrecognized option '--notify'"},
      {{"-q"}, false, "unrecognized option '-q'"},
      {{"--yaml"}, true, "unrecognized option '--yaml'"},
      {{"extra"}, true, "unexpected argument 'extra'"},
      // Long options shortened to a start no other option shares, as getopt_long reads them.
      {{"--to", "3", "--j", "--col=never"}, false, ""},
      {{"--n", "--q"}, true, ""},
      {{"--no"}, false, "unrecognized option '--no'"},
      {{"--"}, false, "unrecognized option '--'"},
      {{"--json=yes"}, false, "option '--json' does not take a value"},
      {{"--top", "99999999999999999999"}, false, "'99999999999999999999' is too large for --top"},
      // What comes from outside is shown escaped.
      {{"--\x1b]0;X\a"}, false, "unrecognized option '--\\x1b]0;X\\x07'"},
      {{"--color=\x1b[2J"}, false, "--color takes auto, always or never, not '\\x1b[2J'"},
      {{"--top=\x9b"}, false, "--top takes a positive number, not '\\x9b'"},
  };
  for (const Case& c : cases) {
    // Rows need at least one argument, because front() on an empty vector is undefined.
    SCOPED_TRACE(c.args.front());
    const auto read = read_bus_arguments(c.args, c.watch);
    // An empty message marks a row that must be accepted. Such rows only prove acceptance; the
    // values read are checked after the loop.
    if (*c.error == '\0') {
      EXPECT_TRUE(read.has_value()) << read.error();
    } else {
      // Stops before error() is called on a result that holds a value.
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.error);
    }
  }
  const auto read = read_bus_arguments({{"--top", "12", "--json", "--color=never"}}, false);
  EXPECT_EQ(read->top, 12u);
  EXPECT_TRUE(read->json);
  EXPECT_EQ(read->colour, ColourChoice::never);
  // Help ends the reading: what follows it is not looked at.
  EXPECT_TRUE(read_bus_arguments({{"--help", "--yaml"}}, false)->help);
}

// The option takes the next argument as its value, and options may still follow a file name. After
// "--" everything is a file, so "--b" is one despite its dashes, and a lone "-" is passed through
// as a file too.
TEST(Options, FeedArgumentsTakeFilesAndAContentType) {
  const std::vector<std::string_view> args = {
      "--content-type", "text/json; charset=latin1", "a", "--json", "--", "--b", "-"};
  const auto read = read_feed_arguments(args);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->content_type, "text/json; charset=latin1");
  EXPECT_TRUE(read->json);
  EXPECT_EQ(read->files, (std::vector<std::string_view>{"a", "--b", "-"}));
  EXPECT_EQ(read_feed_arguments({{"--content-type"}}).error(),
            "option '--content-type' needs a value");
  EXPECT_EQ(read_feed_arguments({{"--bogus"}}).error(), "unrecognized option '--bogus'");
  // --no-pager is qualify's.
  EXPECT_EQ(read_feed_arguments({{"--no-pager"}}).error(), "unrecognized option '--no-pager'");
  // With the second argument true, --no-pager joins the known options, so "--no" is enough to
  // select it. By default it is refused even when written in full.
  const auto shortened = read_feed_arguments({{"--no", "--cont=text/json", "f"}}, true);
  ASSERT_TRUE(shortened.has_value());
  EXPECT_TRUE(shortened->no_pager);
  EXPECT_EQ(shortened->content_type, "text/json");
  EXPECT_EQ(read_help_only({{"now"}}).error(), "unexpected argument 'now'");
  // The dereference reads the bool inside the result: true when help was asked for, false for no
  // arguments. Any other argument, such as "now", gives an error instead.
  EXPECT_TRUE(*read_help_only({{"-h"}}));
  EXPECT_FALSE(*read_help_only({}));
}

// Placeholders count from 1 and may repeat or come in any order. One with no matching value stays
// as written: with two values, {3} and {12} are left alone, and {12} is not taken for {1} followed
// by a 2. The same goes for {x} and an unclosed brace.
TEST(Messages, FillPutsValuesWhereTheTranslationWantsThem) {
  EXPECT_EQ(fill("{2} sur {1}", {"64", "12"}), "12 sur 64");
  EXPECT_EQ(fill("{1}{1} {3} {x} {12} {", {"a", "b"}), "aa {3} {x} {12} {");
  EXPECT_EQ(fill("no value", {}), "no value");
}

}  // namespace
}  // namespace kestrand::ctl
