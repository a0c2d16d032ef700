// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/encoding.h"

#include <algorithm>
#include <array>

#include "text/encoding_tables.h"

namespace kestrand {
namespace {

// Turns a label into an encoding by trimming it, lowering its case in a stack buffer and searching
// the generated label table; turns an encoding into its name by using the enum value as an array
// index. Neither lookup allocates or keeps state.
constexpr bool is_ascii_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Indexed by enum value, so the order must follow Encoding entry for entry. Too many names fail to
// compile, but a missing one leaves an empty name at the end.
constexpr std::array<std::string_view, kEncodingCount> kNames = {
    "utf-8",        "ibm866",       "iso-8859-2",   "iso-8859-3",     "iso-8859-4",
    "iso-8859-5",   "iso-8859-6",   "iso-8859-7",   "iso-8859-8",     "iso-8859-8-i",
    "iso-8859-10",  "iso-8859-13",  "iso-8859-14",  "iso-8859-15",    "iso-8859-16",
    "koi8-r",       "koi8-u",       "macintosh",    "windows-874",    "windows-1250",
    "windows-1251", "windows-1252", "windows-1253", "windows-1254",   "windows-1255",
    "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "gbk",
    "gb18030",      "big5",         "euc-jp",       "iso-2022-jp",    "shift_jis",
    "euc-kr",       "replacement",  "utf-16be",     "utf-16le",       "x-user-defined",
};

}  // namespace

std::optional<Encoding> encoding_for_label(std::string_view label) {
  while (!label.empty() && is_ascii_whitespace(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_whitespace(label.back())) label.remove_suffix(1);
  // No label of the standard is longer than this; anything longer is unknown.
  std::array<char, 32> lower{};
  // This check also keeps the transform below inside the buffer.
  if (label.size() > lower.size()) return std::nullopt;
  std::ranges::transform(label, lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  const std::string_view key(lower.data(), label.size());
  const auto& table = encoding_tables::kLabels;
  // The search needs the table's bytewise order. It yields the first label not less than `key`,
  // possibly a different one, hence the equality test.
  const auto it = std::ranges::lower_bound(table, key, {}, &encoding_tables::Label::label);
  if (it == table.end() || it->label != key) return std::nullopt;
  return it->encoding;
}

std::string_view encoding_name(Encoding encoding) {
  return kNames[static_cast<std::size_t>(encoding)];
}

}  // namespace kestrand
