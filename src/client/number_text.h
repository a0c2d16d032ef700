// Numbers as the front ends write them for people.
#pragma once

#include <cstdint>
#include <string>

namespace kestrand::client {

/// A change in a count: "+12", "-3", "0".
std::string signed_number(std::int64_t n);

}  // namespace kestrand::client
