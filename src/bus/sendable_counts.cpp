// SPDX-License-Identifier: GPL-3.0-or-later
#include "bus/sendable_counts.h"

#include <algorithm>
#include <cstdio>

#include "text/utf8.h"

namespace kestrand {
namespace {

// Works out whether a set of candidate names fits into one D-Bus array, without building the
// message. check_sendable sorts the names, drops repeats, passes each through check_bus_string and
// adds it to a CountsArraySize, whose total it compares with the limit at the end. The total
// depends on the running offset, because padding does, so names must be added one after another
// from an empty size.
constexpr std::size_t align(std::size_t offset, std::size_t to) {
  return (offset + to - 1) / to * to;
}

bool is_noncharacter(char32_t cp) {
  // The mask ignores the lowest bit and the plane, so one comparison covers the last two code
  // points of every plane: U+1FFFE and U+1FFFF both give 0xFFFE.
  return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

std::string code_point_name(char32_t cp) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
  return text;
}

}  // namespace

std::expected<void, std::string> check_bus_string(std::string_view text) {
  // Must come before the loop, which decodes code points and advances by their lengths.
  if (!is_valid_utf8(text)) return std::unexpected("a candidate name is not valid UTF-8");
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint cp = next_code_point(text.substr(i));
    if (cp.value == 0) return std::unexpected("a candidate name holds a NUL character");
    if (is_noncharacter(cp.value))
      return std::unexpected("a candidate name holds the noncharacter " +
                             code_point_name(cp.value));
    i += cp.length;
  }
  return {};
}

void CountsArraySize::add(std::string_view candidate) {
  // A dict entry starts on 8 bytes; its string is a 4-byte length, the bytes and a NUL; the
  // uint32 starts on 4 bytes.
  bytes_ = align(align(bytes_, 8) + 4 + candidate.size() + 1, 4) + 4;
}

std::expected<void, std::string> check_sendable(std::vector<std::string_view>& candidates,
                                                std::size_t max_array_bytes) {
  // `unique` removes only neighbours that are equal, so the sort has to come first.
  std::ranges::sort(candidates);
  const auto repeated = std::ranges::unique(candidates);
  candidates.erase(repeated.begin(), repeated.end());
  CountsArraySize size;
  for (const std::string_view candidate : candidates) {
    if (auto string = check_bus_string(candidate); !string) return string;
    size.add(candidate);
  }
  if (size.bytes() > max_array_bytes)
    return std::unexpected("the table takes " + std::to_string(size.bytes()) +
                           " bytes, more than the " + std::to_string(max_array_bytes) +
                           " that a D-Bus array may hold");
  return {};
}

}  // namespace kestrand
