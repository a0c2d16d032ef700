// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/http_date.h"

#include <array>
#include <cstddef>
#include <limits>

namespace kestrand {
namespace {

// Turns the text of a date-time into UTC seconds plus its written offset, in one pass from left to
// right. parse_rfc2822_date first runs bytes_allowed over the whole value; Reader relies on that
// when it steps over line folds unchecked. The helpers then take digits, names and the zone from
// one shared Reader, whose position moves only forward, and a failure at any step ends the parse
// with nullopt. Ranges and the day name are checked last, since they need the whole date.
constexpr std::int64_t kMaxYear = std::numeric_limits<std::int32_t>::max();

bool is_wsp(char c) {
  return c == ' ' || c == '\t';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_alpha(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char to_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

// Printable ASCII and tab only, but for a CRLF that folds the line, which the grammar allows.
bool bytes_allowed(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\t' || (c >= 0x20 && c <= 0x7e)) continue;
    // Both bytes after the CR must exist, so a CRLF at the very end of the value is refused.
    if (c == '\r' && i + 2 < s.size() && s[i + 1] == '\n' && is_wsp(s[i + 2])) {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

bool is_leap_year(std::int64_t y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// month must be 1 to 12, as it indexes the table at month - 1.
unsigned days_in_month(std::int64_t year, unsigned month) {
  static constexpr std::array<unsigned, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day comes last in its year. 1970-01-01 gives y 1969,
  // era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so a negative year is shifted to round down: y -1 gives era -1
  // and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// What a run of comments and folding white space held; `space` is white space outside comments,
// which is what the grammar's mandatory FWS needs.
struct Gap {
  bool any = false;
  bool space = false;
};

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  bool at_end() const { return pos_ == s_.size(); }
  // NUL at the end cannot be mistaken for input, because bytes_allowed refuses it.
  char peek() const { return at_end() ? '\0' : s_[pos_]; }

  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }

  // CFWS: white space, line folds and (nested) comments. nullopt for a comment left open or a
  // quoted-pair that quotes nothing.
  std::optional<Gap> skip_cfws() {
    // An empty gap is a success with both flags false; callers that need a separator test the
    // flags.
    Gap gap;
    for (;;) {
      if (skip_fws()) {
        gap.any = gap.space = true;
      } else if (peek() == '(') {
        if (!skip_comment()) return std::nullopt;
        gap.any = true;
      } else {
        return gap;
      }
    }
  }

  std::string_view take_while(bool (*pred)(char)) {
    const std::size_t start = pos_;
    while (!at_end() && pred(s_[pos_])) ++pos_;
    return s_.substr(start, pos_ - start);
  }

 private:
  bool skip_fws() {
    const std::size_t start = pos_;
    for (;;) {
      if (is_wsp(peek())) {
        ++pos_;
      } else if (peek() == '\r') {
        pos_ += 2;  // bytes_allowed has checked that LF and a blank follow
      } else {
        return pos_ != start;
      }
    }
  }

  // Expects pos_ at the opening parenthesis, which the first round counts: (a(b)c) takes depth
  // through 1, 2, 1, 0.
  bool skip_comment() {
    std::size_t depth = 0;
    while (!at_end()) {
      const char c = s_[pos_++];
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) return true;
      } else if (c == '\\') {
        if (at_end() || peek() == '\r') return false;
        // The quoted byte is skipped unread, so an escaped parenthesis leaves depth alone.
        ++pos_;
      } else if (c == '\r') {
        ++pos_;
      }
    }
    return false;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

template <std::size_t N>
std::optional<unsigned> index_of_name(std::string_view word,
                                      const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (equals_ignoring_case(word, names[i])) return static_cast<unsigned>(i);
  }
  return std::nullopt;
}

// The order matters: index 0 is Monday, as the weekday sum in parse_rfc2822_date expects.
constexpr std::array<std::string_view, 7> kDayNames{"Mon", "Tue", "Wed", "Thu",
                                                    "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> kMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct ZoneName {
  std::string_view name;
  std::int32_t hours;
};
constexpr std::array<ZoneName, 10> kZoneNames{{{"UT", 0},
                                               {"GMT", 0},
                                               {"EST", -5},
                                               {"EDT", -4},
                                               {"CST", -6},
                                               {"CDT", -5},
                                               {"MST", -7},
                                               {"MDT", -6},
                                               {"PST", -8},
                                               {"PDT", -7}}};

std::optional<std::int32_t> zone_name_offset(std::string_view word) {
  // Military letters were defined with their signs reversed, so their meaning is unknown: -0000.
  if (word.size() == 1) {
    if (to_lower(word[0]) == 'j') return std::nullopt;
    return 0;
  }
  for (const ZoneName& zone : kZoneNames) {
    if (equals_ignoring_case(word, zone.name)) return zone.hours * 3600;
  }
  return std::nullopt;
}

// Exactly `count` digits (a longer run is refused, not split).
std::optional<unsigned> fixed_digits(Reader& r, std::size_t count) {
  const std::string_view digits = r.take_while(is_digit);
  // The length is checked before any arithmetic, so with the counts used here (2 and 4) value
  // stays at most 9999.
  if (digits.size() != count) return std::nullopt;
  unsigned value = 0;
  for (const char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  return value;
}

std::optional<std::int64_t> year_digits(Reader& r) {
  const std::string_view digits = r.take_while(is_digit);
  if (digits.size() < 2) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
    // Checked after each digit, so a run of any length is refused before value can overflow.
    if (value > kMaxYear) return std::nullopt;
  }
  // The number of digits, not the value, picks the century: 49 is 2049, 50 is 1950, 101 is 2001,
  // but 0050 stays year 50.
  if (digits.size() == 2) return value < 50 ? 2000 + value : 1900 + value;
  if (digits.size() == 3) return 1900 + value;
  return value;
}

std::optional<std::int32_t> zone(Reader& r) {
  const char sign = r.peek();
  if (sign == '+' || sign == '-') {
    r.take(sign);
    const auto hhmm = fixed_digits(r, 4);
    if (!hhmm || *hhmm % 100 > 59) return std::nullopt;
    // hhmm is one number, split again: -0530 gives 530, so 5 * 3600 + 30 * 60 = 19800, negated
    // only once it is signed.
    const auto seconds = static_cast<std::int32_t>(*hhmm / 100 * 3600 + *hhmm % 100 * 60);
    return sign == '-' ? -seconds : seconds;
  }
  return zone_name_offset(r.take_while(is_alpha));
}

// A comment alone is enough of a separator here: 1(x)Nov passes between day and month, 1Nov does
// not.
bool gap_ok(const std::optional<Gap>& gap) {
  return gap && gap->any;
}
bool gap_has_space(const std::optional<Gap>& gap) {
  return gap && gap->space;
}

}  // namespace

std::optional<HttpDate> parse_rfc2822_date(std::string_view value) {
  if (!bytes_allowed(value)) return std::nullopt;
  Reader r(value);

  if (!r.skip_cfws()) return std::nullopt;
  std::optional<std::size_t> day_name;
  if (is_alpha(r.peek())) {
    day_name = index_of_name(r.take_while(is_alpha), kDayNames);
    if (!day_name) return std::nullopt;
    if (!r.skip_cfws() || !r.take(',') || !r.skip_cfws()) return std::nullopt;
  }

  const std::string_view day_digits = r.take_while(is_digit);
  if (day_digits.empty() || day_digits.size() > 2) return std::nullopt;
  unsigned day = 0;
  for (const char c : day_digits) day = day * 10 + static_cast<unsigned>(c - '0');

  if (!gap_ok(r.skip_cfws())) return std::nullopt;
  const auto month_index = index_of_name(r.take_while(is_alpha), kMonthNames);
  if (!month_index) return std::nullopt;
  const unsigned month = *month_index + 1;
  if (!gap_ok(r.skip_cfws())) return std::nullopt;

  const auto year = year_digits(r);
  if (!year) return std::nullopt;
  if (!gap_has_space(r.skip_cfws())) return std::nullopt;

  const auto hour = fixed_digits(r, 2);
  if (!hour || !r.skip_cfws() || !r.take(':') || !r.skip_cfws()) return std::nullopt;
  const auto minute = fixed_digits(r, 2);
  if (!minute) return std::nullopt;
  auto gap = r.skip_cfws();
  unsigned second = 0;
  // Without a colon, the gap just read is the one before the zone; with seconds, it is read anew
  // after them. A malformed gap skips this branch and is refused below.
  if (gap && r.take(':')) {
    if (!r.skip_cfws()) return std::nullopt;
    const auto digits = fixed_digits(r, 2);
    if (!digits) return std::nullopt;
    second = *digits;
    gap = r.skip_cfws();
  }
  if (!gap_has_space(gap)) return std::nullopt;

  const auto offset = zone(r);
  if (!offset || !r.skip_cfws() || !r.at_end()) return std::nullopt;

  // 29 February passes for 2000 but not for 1900, which is no leap year.
  if (day < 1 || day > days_in_month(*year, month)) return std::nullopt;
  if (*hour > 23 || *minute > 59 || second > 60) return std::nullopt;

  // days is negative before 1970 and its remainder may be too, so the check adds 7 and reduces
  // again: 1969-12-28 is day -4, (-4 + 3) % 7 is -1, which becomes 6, a Sunday.
  const std::int64_t days = days_from_civil(*year, month, day);
  // A day name that is not the date's own is a contradiction, not a detail: the value is refused.
  // 1970-01-01 was a Thursday (index 3, counting from Monday).
  if (day_name && static_cast<std::size_t>(((days + 3) % 7 + 7) % 7) != *day_name)
    return std::nullopt;
  // Second 60 needs no special case: 23:59:60 adds up to 86400, midnight of the next day.
  const std::int64_t local = days * 86400 + *hour * 3600 + *minute * 60 + second;
  // A positive offset means local time is ahead of UTC, hence the subtraction: 12:00 +0200 is
  // 10:00 UTC.
  return HttpDate{local - *offset, *offset};
}

}  // namespace kestrand
