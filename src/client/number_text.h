// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers as the front ends write them for people: counts grouped as the locale groups digits
// ("2 636" in French, with a narrow no-break space; "2,636" in English; "2636" in the C locale),
// a loss with the typographic minus ("−80"). What scripts read keeps plain digits.
#pragma once

#include <locale.h>
#include <cstdint>
#include <string>

namespace kestrand::client {

/// A change in a count: "+12", "-3", "0", in ASCII, the same in every locale.
std::string signed_number(std::int64_t n);

/// How a locale groups the digits of a number (its LC_NUMERIC).
struct DigitGrouping {
  std::string separator;  // UTF-8: U+202F in French, "," in English, "" in the C locale
  std::string sizes;      // the sizes of the groups from the right, one per char, the last one
                          // repeated; none, or a size of 0 or CHAR_MAX: no more groups
};

/// The grouping of `locale` (its THOUSEP and GROUPING; LC_GLOBAL_LOCALE: the process's). A
/// separator that is not valid UTF-8 (a locale of another charset) is written as a space.
DigitGrouping digit_grouping(locale_t locale);

/// The grouping of the calling thread's LC_NUMERIC (uselocale), else the process's, as
/// set_up_messages set it from the environment.
DigitGrouping digit_grouping();

/// `n` with its digits grouped: "2 636", "2,636", "2636".
std::string grouped(std::uint64_t n, const DigitGrouping& grouping = digit_grouping());

/// A change in a count for people: "+2 636", "−80" (U+2212 MINUS SIGN), "0".
std::string grouped_change(std::int64_t n, const DigitGrouping& grouping = digit_grouping());

}  // namespace kestrand::client
