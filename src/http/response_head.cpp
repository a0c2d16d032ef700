// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/response_head.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace kestrand {
namespace {

// Collects the status and fields of a response head line by line and answers questions about its
// length. start must run before the lines of each head, or fields of the previous one stay in the
// list; add_line then appends fields in order of arrival, and the lookups read that list.
std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(kBlanks);
  // Returns early because the length sum below needs a first character that is not blank.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

void ResponseHead::start(long code) {
  status = code;
  fields.clear();
}

void ResponseHead::add_line(std::string_view line) {
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    // A continuation line with no field before it has nothing to extend and is ignored.
    if (fields.empty()) return;
    std::string_view more = trim_blanks(line);
    if (more.empty()) return;
    std::string& value = fields.back().second;
    if (!value.empty()) value += ' ';
    value += more;
    return;
  }
  std::size_t colon = line.find(':');
  // Lines without a colon, such as the empty line that ends a head, add nothing.
  if (colon == std::string_view::npos) return;
  fields.emplace_back(std::string(line.substr(0, colon)),
                      std::string(trim_blanks(line.substr(colon + 1))));
}

// The first field of that name wins. The view is valid only until fields changes.
std::optional<std::string_view> ResponseHead::field(std::string_view name) const {
  for (const auto& [field_name, value] : fields)
    if (same_name(field_name, name)) return value;
  return std::nullopt;
}

bool ResponseHead::has_conflicting_length() const {
  if (field("transfer-encoding")) return false;
  std::optional<std::string_view> first;
  for (const auto& [field_name, value] : fields) {
    if (!same_name(field_name, "content-length")) continue;
    std::string_view rest = value;
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view length = trim_blanks(rest.substr(0, comma));
      if (!first) first = length;
      // Lengths are compared as text: "5, 5" agrees, "5, 6" conflicts, and so does "5, 05".
      if (length != *first) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

std::optional<std::size_t> ResponseHead::announced_length() const {
  const auto length = field("content-length");
  if (!length || field("transfer-encoding")) return std::nullopt;
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), value);
  // The number must fill the whole value, so "5, 5" gives nullopt even though its lengths agree.
  if (end != length->data() + length->size()) return std::nullopt;
  // A length too large for size_t still counts as announced, as the largest value, so it exceeds
  // any smaller limit.
  if (error == std::errc::result_out_of_range) return std::numeric_limits<std::size_t>::max();
  if (error != std::errc()) return std::nullopt;
  return value;
}

bool is_field_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

}  // namespace kestrand
