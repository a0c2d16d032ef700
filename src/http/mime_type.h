// SPDX-License-Identifier: GPL-3.0-or-later
// A MIME type parsed by the WHATWG MIME Sniffing rules, and the `charset` of a content-type value.
// Parsing never throws; what does not parse is reported as nullopt.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrand {

struct MimeType {
  std::string type;     // lower case
  std::string subtype;  // lower case
  /// Names lower case, values as given (quoted strings unescaped); first occurrence of a name only.
  std::vector<std::pair<std::string, std::string>> parameters;

  /// The value of the parameter `name` (lower case), if present.
  std::optional<std::string_view> parameter(std::string_view name) const;
};

/// Parses `text` (one code point per byte) as a MIME type.
/// Return: nullopt when the type or subtype is missing or not an HTTP token.
std::optional<MimeType> parse_mime_type(std::string_view text);

/// The `charset` parameter of a content-type field value.
/// Return: nullopt when the value holds a byte that is neither printable ASCII nor a tab, does not
/// parse as a MIME type, or has no charset parameter.
std::optional<std::string> charset_parameter(std::string_view content_type);

}  // namespace kestrand
