// SPDX-License-Identifier: GPL-3.0-or-later
// Times as the front ends show them to people, in local time (TZ): in numbers, the same in every
// language (local_date, local_time), or as people of their language write them inside a sentence
// ("7 mars 2022 à 18:04" in French; the month's name from the locale's LC_TIME).
#pragma once

#include <ctime>
#include <string>

namespace kestrand::client {

/// "2022-03-07" for `when`, in local time.
std::string local_date(std::time_t when);

/// "18:04:09" for `when`, in local time.
std::string local_time(std::time_t when);

/// The date of `when` as the person's language writes it: "2022-03-07" in English, "7 mars
/// 2022" in French.
std::string spoken_date(std::time_t when);

/// The time of `when` as the person's language writes it: "18:04:09" in English, "18:04" in
/// French.
std::string spoken_time(std::time_t when);

/// A date and a time together: "2022-03-07 18:04:09", "7 mars 2022 à 18:04".
std::string spoken_date_time(std::time_t when);

/// When `when` was, as a sentence says it: "at 18:04:09" ("à 18:04") on the local day of
/// `reference`, else "on 2022-03-07 at 18:04:09" ("le 7 mars 2022 à 18:04").
std::string spoken_moment(std::time_t when, std::time_t reference);

}  // namespace kestrand::client
