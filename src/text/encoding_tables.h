// SPDX-License-Identifier: GPL-3.0-or-later
// The label table and the indexes of the WHATWG Encoding Standard, generated into
// encoding_tables.cpp; an index entry of 0 means the pointer has no code point.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "text/encoding.h"

namespace kestrand::encoding_tables {

struct Label {
  std::string_view label;  // lower case
  Encoding encoding;
};
/// Sorted by label, bytewise.
extern const std::array<Label, 228> kLabels;

/// Code points of bytes 0x80 to 0xFF, one row per single-byte encoding in enum order from ibm866.
extern const std::array<std::array<std::uint16_t, 128>, 28> kSingleByte;

extern const std::array<std::uint16_t, 11104> kJis0208;
extern const std::array<std::uint16_t, 7211> kJis0212;
extern const std::array<std::uint16_t, 23750> kEucKr;
extern const std::array<std::uint16_t, 23940> kGb18030;
extern const std::array<std::uint32_t, 19782> kBig5;

struct GbRange {
  std::uint32_t pointer;
  std::uint32_t code_point;
};
/// Sorted by pointer.
extern const std::array<GbRange, 207> kGb18030Ranges;

}  // namespace kestrand::encoding_tables
