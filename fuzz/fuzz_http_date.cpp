// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes parse_rfc2822_date: no crash on any bytes, and every accepted value, written again in the
// plain form with the same offset (or wrapped in extra comments and white space), reads back as the
// same instant and offset.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_date.h"

namespace {

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

// H. Hinnant's civil_from_days, independent of the parser's own arithmetic.
Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

void check_same(const std::optional<kestrand::HttpDate>& again, const kestrand::HttpDate& date,
                const std::string& text) {
  if (!again || again->unix_seconds != date.unix_seconds ||
      again->offset_seconds != date.offset_seconds) {
    std::fprintf(stderr, "re-read of \"%s\" differs (expected %lld %+d)\n", text.c_str(),
                 static_cast<long long>(date.unix_seconds), date.offset_seconds);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto date = kestrand::parse_rfc2822_date(input);
  if (!date) return 0;

  check_same(kestrand::parse_rfc2822_date(" (x) " + std::string(input) + " (y)"), *date,
             "wrapped input");

  const std::int64_t local = date->unix_seconds + date->offset_seconds;
  const std::int64_t days = floor_div(local, 86400);
  const std::int64_t in_day = local - days * 86400;
  const Civil civil = civil_from_days(days);
  // A leap second on the last day of the largest year moves the written year one past the range.
  if (civil.year > std::numeric_limits<std::int32_t>::max()) return 0;

  static constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::int32_t offset = date->offset_seconds;
  const std::int32_t magnitude = offset < 0 ? -offset : offset;
  char text[96];
  std::snprintf(text, sizeof text, "%s, %02u %s %04lld %02lld:%02lld:%02lld %c%02d%02d",
                kDays[days - floor_div(days, 7) * 7], civil.day, kMonths[civil.month - 1],
                static_cast<long long>(civil.year), static_cast<long long>(in_day / 3600),
                static_cast<long long>(in_day / 60 % 60), static_cast<long long>(in_day % 60),
                offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
  check_same(kestrand::parse_rfc2822_date(text), *date, text);
  return 0;
}
