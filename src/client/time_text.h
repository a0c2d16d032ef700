// Times as the front ends show them to people: local time (TZ), numbers only, the same in every
// language.
#pragma once

#include <ctime>
#include <string>

namespace kestrand::client {

/// "2022-03-07" for `when`, in local time.
std::string local_date(std::time_t when);

/// "18:04:09" for `when`, in local time.
std::string local_time(std::time_t when);

}  // namespace kestrand::client
