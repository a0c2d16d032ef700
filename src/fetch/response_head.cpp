/*
 * Collects a response head line by line and looks fields up in it. A status line clears what an
 * earlier head left; each later line adds a field, extends the last one or is dropped. Lookup
 * ignores ASCII case and gives the first match, as a view into the stored value.
 */
#include "fetch/response_head.h"

#include <algorithm>

namespace kestrand {
namespace {

std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool ResponseHead::start(std::string_view status_line) {
  status = 0;
  fields.clear();
  if (!status_line.starts_with("HTTP/")) return false;
  std::size_t space = status_line.find(' ');
  // Room for the space and three digits: "HTTP/1.1 200" has its space at 8 and 12 bytes, just
  // enough without a reason phrase.
  if (space == std::string_view::npos || status_line.size() < space + 4) return false;
  long code = 0;
  for (char c : status_line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return false;
    code = code * 10 + (c - '0');
  }
  status = code;
  return true;
}

void ResponseHead::add_line(std::string_view line) {
  // A leading blank marks a continuation, joined by one space whatever its indentation; with no
  // field before it, it is dropped.
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    if (fields.empty()) return;
    std::string_view more = trim_blanks(line);
    if (more.empty()) return;
    std::string& value = fields.back().second;
    if (!value.empty()) value += ' ';
    value += more;
    return;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  fields.emplace_back(std::string(line.substr(0, colon)),
                      std::string(trim_blanks(line.substr(colon + 1))));
}

std::optional<std::string_view> ResponseHead::field(std::string_view name) const {
  for (const auto& [field_name, value] : fields) {
    if (field_name.size() == name.size() &&
        std::equal(name.begin(), name.end(), field_name.begin(),
                   [](char a, char b) { return lower(a) == lower(b); })) {
      return value;
    }
  }
  return std::nullopt;
}

bool is_field_text(std::string_view value) {
  // Bytes above 0x7E fail whether char is signed or not.
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

}  // namespace kestrand
