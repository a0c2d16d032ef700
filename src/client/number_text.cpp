// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/number_text.h"

#include <langinfo.h>
#include <climits>
#include <string_view>
#include <vector>

#include "text/utf8.h"

namespace kestrand::client {
namespace {

constexpr std::string_view kMinusSign = "\u2212";

}  // namespace

std::string signed_number(std::int64_t n) {
  // Appended, not "+" + to_string(n): g++ 12 at -O3 sees a false overlap in operator+ (-Wrestrict).
  std::string text = n > 0 ? "+" : "";
  text += std::to_string(n);
  return text;
}

DigitGrouping digit_grouping(locale_t locale) {
  // nl_langinfo_l does not take LC_GLOBAL_LOCALE: the thread without a locale of its own reads
  // the process's.
  const bool global = locale == LC_GLOBAL_LOCALE;
  const std::string_view separator = global ? nl_langinfo(THOUSEP) : nl_langinfo_l(THOUSEP, locale);
  return {std::string(is_valid_utf8(separator) ? separator : " "),
          global ? nl_langinfo(GROUPING) : nl_langinfo_l(GROUPING, locale)};
}

DigitGrouping digit_grouping() {
  return digit_grouping(uselocale(locale_t{}));
}

std::string grouped(std::uint64_t n, const DigitGrouping& grouping) {
  const std::string digits = std::to_string(n);
  if (grouping.separator.empty()) return digits;
  // The groups from the right, each of the size the grouping gives (its last one again), until a
  // group would take every digit left or the grouping says no more (as printf's ' flag reads it).
  std::vector<std::string_view> groups;
  std::size_t left = digits.size();
  int size = 0;
  for (std::size_t index = 0;; ++index) {
    if (index < grouping.sizes.size()) size = static_cast<signed char>(grouping.sizes[index]);
    if (size <= 0 || size == CHAR_MAX || static_cast<std::size_t>(size) >= left) break;
    left -= static_cast<std::size_t>(size);
    groups.push_back(std::string_view(digits).substr(left, static_cast<std::size_t>(size)));
  }
  std::string out = digits.substr(0, left);
  for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
    out += grouping.separator;
    out += *group;
  }
  return out;
}

std::string grouped_change(std::int64_t n, const DigitGrouping& grouping) {
  // The magnitude as unsigned: -INT64_MIN does not fit an int64_t.
  const std::uint64_t magnitude =
      n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string text(n > 0 ? "+" : n < 0 ? kMinusSign : "");
  text += grouped(magnitude, grouping);
  return text;
}

}  // namespace kestrand::client
