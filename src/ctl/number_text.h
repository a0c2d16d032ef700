// Numbers as kestrandctl writes them for people.
#pragma once

#include <cstdint>
#include <string>

namespace kestrand::ctl {

/// A change in a count: "+12", "-3", "0".
std::string signed_number(std::int64_t n);

}  // namespace kestrand::ctl
