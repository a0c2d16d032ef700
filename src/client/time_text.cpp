// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/time_text.h"

#include "client/messages.h"

namespace kestrand::client {
namespace {

std::string formatted(std::time_t when, const std::string& format) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[128];
  const std::size_t n = std::strftime(text, sizeof text, format.c_str(), &local);
  return std::string(text, n);
}

bool same_local_day(std::time_t a, std::time_t b) {
  std::tm x{}, y{};
  localtime_r(&a, &x);
  localtime_r(&b, &y);
  return x.tm_year == y.tm_year && x.tm_yday == y.tm_yday;
}

}  // namespace

std::string local_date(std::time_t when) {
  return formatted(when, "%Y-%m-%d");
}

std::string local_time(std::time_t when) {
  return formatted(when, "%H:%M:%S");
}

std::string spoken_date(std::time_t when) {
  // TRANSLATORS: the strftime(3) format of a date inside a sentence; the month's name (%B)
  // comes from the locale. French: "%-d %B %Y" (7 mars 2022).
  return formatted(when, tr("%Y-%m-%d"));
}

std::string spoken_time(std::time_t when) {
  // TRANSLATORS: the strftime(3) format of a time of day inside a sentence. French: "%H:%M".
  return formatted(when, tr("%H:%M:%S"));
}

std::string spoken_date_time(std::time_t when) {
  // TRANSLATORS: {1} a date (spoken_date), {2} a time of day. French: "{1} à {2}".
  return fill(tr("{1} {2}"), {spoken_date(when), spoken_time(when)});
}

std::string spoken_moment(std::time_t when, std::time_t reference) {
  if (same_local_day(when, reference)) return fill(tr("at {1}"), {spoken_time(when)});
  return fill(tr("on {1} at {2}"), {spoken_date(when), spoken_time(when)});
}

}  // namespace kestrand::client
