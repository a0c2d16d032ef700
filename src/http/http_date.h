// SPDX-License-Identifier: GPL-3.0-or-later
// HttpDate: an instant read from an RFC 2822 date-time (a `last-modified` value), with the UTC
// offset it was written in. parse_rfc2822_date is pure and thread-safe: no locale, no time zone
// database.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrand {

/// Only unix_seconds takes part in comparisons: the same instant written with another offset is the
/// same date. offset_seconds is kept as written (east of UTC positive; "-0000" and zone names whose
/// meaning is unknown, such as the military letters, give 0).
struct HttpDate {
  std::int64_t unix_seconds;
  std::int32_t offset_seconds;
};

/// Reads `value` as an RFC 2822 date-time (section 3.3), with the obsolete forms of section 4.3:
///   [day-name ","] day month-name year hh:mm[:ss] zone
/// with comments and folding white space wherever that grammar allows them, and nothing else after.
/// - Names of days, months and zones are matched without regard to letter case. A day name must be
///   the one of the date.
/// - Years of four or more digits are taken as written (0 to 2147483647); two-digit years 00-49 are
///   20xx, 50-99 are 19xx; three-digit years are counted from 1900.
/// - The day must exist in its month (29 February only in leap years); hour 00-23, minute 00-59,
///   second 00-60. Second 60 (a leap second) is read as the instant one second after :59.
/// - Zones: +hhmm / -hhmm (mm 00-59); UT, GMT; EST, EDT, CST, CDT, MST, MDT, PST, PDT with their US
///   offsets; a single military letter other than J counts as offset 0. Other zone names are
///   refused.
/// - Every byte must be printable ASCII or a tab; the one exception is a CRLF that folds the line
///   (followed by a space or a tab).
/// Returns: the instant and its offset, or nullopt when the value is not such a date-time.
std::optional<HttpDate> parse_rfc2822_date(std::string_view value);

}  // namespace kestrand
