// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrand::client {
namespace {

// Checks how counts and changes are written with digit groups, first with groupings given by hand
// and then with those read from real locales. A DigitGrouping holds the separator and a string
// whose bytes are group sizes, counted from the right, as the C library's locale data has them.
// The locale test compiles its own locales, so it does not depend on which ones the machine has
// installed, and is skipped when they cannot be built.
constexpr std::string_view kNarrowNoBreakSpace = "\u202F";

TEST(NumberText, GroupsDigitsAsTheGroupingSays) {
  const DigitGrouping french{std::string(kNarrowNoBreakSpace), "\3"};
  const DigitGrouping english{",", "\3\3"};
  const DigitGrouping none{"", ""};
  // A group of three, then groups of two for as long as digits remain: 123456789 becomes
  // 12,34,56,789.
  const DigitGrouping indian{",", "\3\2"};
  const DigitGrouping once{".", std::string("\3") + static_cast<char>(CHAR_MAX)};
  const struct {
    std::uint64_t n;
    // The last two cases bind this reference to a temporary, which lives as long as the array
    // because the array is initialised with braces.
    const DigitGrouping& grouping;
    std::string_view text;
  } cases[] = {
      {2636, french, "2\u202F636"},
      {2636, english, "2,636"},
      {2636, none, "2636"},
      {0, english, "0"},
      {999, english, "999"},
      {1000, english, "1,000"},
      {100000, english, "100,000"},
      {1234567, french, "1\u202F234\u202F567"},
      {UINT64_MAX, english, "18,446,744,073,709,551,615"},
      // The last size repeats; CHAR_MAX (or a size of 0) ends the grouping.
      {123456789, indian, "12,34,56,789"},
      {123456789, once, "123456.789"},
      {123456789, {",", ""}, "123456789"},
      {123456789, {",", std::string(1, '\0')}, "123456789"},
  };
  for (const auto& c : cases) EXPECT_EQ(grouped(c.n, c.grouping), c.text) << c.n;
}

TEST(NumberText, AChangeForPeopleHasItsSignAndATypographicMinus) {
  const DigitGrouping french{std::string(kNarrowNoBreakSpace), "\3"};
  EXPECT_EQ(grouped_change(2636, french), "+2\u202F636");
  EXPECT_EQ(grouped_change(-80, french), "\u221280");
  EXPECT_EQ(grouped_change(-1200, french), "\u22121\u202F200");
  EXPECT_EQ(grouped_change(0, french), "0");
  // The magnitude of INT64_MIN is one more than an int64_t can hold, so it cannot be had by
  // negating the value in its own type.
  EXPECT_EQ(grouped_change(INT64_MIN, {",", "\3"}), "\u22129,223,372,036,854,775,808");
  // What scripts and the terminal read today stays ASCII.
  EXPECT_EQ(signed_number(-80), "-80");
  EXPECT_EQ(signed_number(12), "+12");
}

// A locale compiled from the system's sources (package locales) into `folder`, as a person's
// machine has it installed; nullopt where the sources or localedef are missing.
std::optional<locale_t> compiled_locale(const std::filesystem::path& folder, const char* source) {
  const std::string name = std::string(source) + ".UTF-8";
  const std::string command = "localedef -i " + std::string(source) + " -f UTF-8 " +
                              (folder / name).string() + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  // LOCPATH tells the C library where to look for locales. It is set only around newlocale, so
  // that later lookups in this process do not search the folder.
  setenv("LOCPATH", folder.c_str(), 1);
  const locale_t locale = newlocale(LC_NUMERIC_MASK, name.c_str(), locale_t{});
  unsetenv("LOCPATH");
  if (locale == locale_t{}) return std::nullopt;
  return locale;
}

TEST(NumberText, TheLocalesGroupAsTheirPeopleWrite) {
  EXPECT_EQ(grouped(2636), "2636");  // the process's locale: C until set_up_messages
  const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
  ASSERT_NE(c, locale_t{});
  EXPECT_EQ(grouped(2636, digit_grouping(c)), "2636");
  freelocale(c);

  // The process id keeps test processes that run at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::path(testing::TempDir()) / ("number_text." + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto french = compiled_locale(folder, "fr_FR");
  const auto english = compiled_locale(folder, "en_US");
  // Both locales are loaded by now and are used below without their files. Removing the folder
  // before the skip means that it goes in either case.
  std::filesystem::remove_all(folder);
  if (!french || !english) GTEST_SKIP() << "localedef or the locales' sources are missing";
  EXPECT_EQ(grouped(2636, digit_grouping(*french)), "2\u202F636");
  EXPECT_EQ(grouped_change(-2636, digit_grouping(*french)), "\u22122\u202F636");
  EXPECT_EQ(grouped(2636, digit_grouping(*english)), "2,636");
  freelocale(*french);
  freelocale(*english);
}

}  // namespace
}  // namespace kestrand::client
