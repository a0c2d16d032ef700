// SPDX-License-Identifier: GPL-3.0-or-later
// The encodings of the WHATWG Encoding Standard and the lookup of their labels.
// Every label of the standard maps to its encoding; nothing else does.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrand {

/// The single-byte encodings sit together right after utf_8; the generated tables rely on that
/// order.
enum class Encoding : std::uint8_t {
  utf_8,
  ibm866,
  iso_8859_2,
  iso_8859_3,
  iso_8859_4,
  iso_8859_5,
  iso_8859_6,
  iso_8859_7,
  iso_8859_8,
  iso_8859_8_i,
  iso_8859_10,
  iso_8859_13,
  iso_8859_14,
  iso_8859_15,
  iso_8859_16,
  koi8_r,
  koi8_u,
  macintosh,
  windows_874,
  windows_1250,
  windows_1251,
  windows_1252,
  windows_1253,
  windows_1254,
  windows_1255,
  windows_1256,
  windows_1257,
  windows_1258,
  x_mac_cyrillic,
  gbk,
  gb18030,
  big5,
  euc_jp,
  iso_2022_jp,
  shift_jis,
  euc_kr,
  replacement,
  utf_16be,
  utf_16le,
  x_user_defined,
};

inline constexpr int kEncodingCount = static_cast<int>(Encoding::x_user_defined) + 1;

/// True for the encodings decoded through a 128-entry table of the upper half.
constexpr bool is_single_byte(Encoding e) {
  return e >= Encoding::ibm866 && e <= Encoding::x_mac_cyrillic;
}

/// The encoding that `label` names: ASCII whitespace around it is ignored, letter case too.
/// Return: nullopt when the standard knows no such label.
std::optional<Encoding> encoding_for_label(std::string_view label);

/// The standard's name of the encoding ("utf-8", "shift_jis", "windows-1252", ...).
std::string_view encoding_name(Encoding encoding);

}  // namespace kestrand
