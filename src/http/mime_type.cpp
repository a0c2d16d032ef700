// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/mime_type.h"

#include <algorithm>

namespace kestrand {
namespace {

// Splits a content-type value into type, subtype and parameters, and picks the charset out of it.
// parse_mime_type walks the text with one index, pos, which the collect helpers advance to the
// next delimiter without consuming it. A bad type or subtype fails the whole parse, while a bad
// parameter is dropped and the walk goes on. charset_parameter puts a stricter byte check in front
// of that parse.
constexpr bool is_http_whitespace(char c) {
  return c == '\n' || c == '\r' || c == '\t' || c == ' ';
}

constexpr bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The cast matters where char is signed: bytes from 0x80 up would be negative there, and they are
// allowed in values.
constexpr bool is_quoted_string_token_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u == '\t' || (u >= 0x20 && u != 0x7F);
}

bool is_token(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, is_token_char);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim_trailing_whitespace(std::string_view s) {
  while (!s.empty() && is_http_whitespace(s.back())) s.remove_suffix(1);
  return s;
}

// Reads up to (not including) any of `stops`, advancing `pos`.
std::string_view collect_until(std::string_view text, std::size_t& pos, std::string_view stops) {
  const std::size_t start = pos;
  // When no stop is found, find_first_of gives npos, and min turns that into the end of the text.
  pos = std::min(text.find_first_of(stops, pos), text.size());
  return text.substr(start, pos - start);
}

// An HTTP quoted string starting at the '"' at `pos`, unescaped; `pos` ends past its closing quote
// (or at the end of the text when it is not closed).
std::string collect_quoted_string(std::string_view text, std::size_t& pos) {
  std::string value;
  ++pos;
  for (;;) {
    value += collect_until(text, pos, "\"\\");
    if (pos >= text.size()) break;
    const char quote_or_backslash = text[pos++];
    if (quote_or_backslash == '\\') {
      // A backslash with nothing after it stands for itself.
      if (pos >= text.size()) {
        value += '\\';
        break;
      }
      value += text[pos++];
    } else {
      break;
    }
  }
  return value;
}

}  // namespace

// Compares exactly, so name must be lower case already. The view points into this object's
// parameters.
std::optional<std::string_view> MimeType::parameter(std::string_view name) const {
  for (const auto& [n, v] : parameters) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::optional<MimeType> parse_mime_type(std::string_view text) {
  while (!text.empty() && is_http_whitespace(text.front())) text.remove_prefix(1);
  text = trim_trailing_whitespace(text);

  std::size_t pos = 0;
  const std::string_view type = collect_until(text, pos, "/");
  if (!is_token(type) || pos >= text.size()) return std::nullopt;
  ++pos;
  const std::string_view subtype = trim_trailing_whitespace(collect_until(text, pos, ";"));
  if (!is_token(subtype)) return std::nullopt;

  MimeType mime{lower(type), lower(subtype), {}};
  while (pos < text.size()) {
    // Each round starts with pos on a ';': every path back to the loop head leaves it there or at
    // the end.
    ++pos;  // the ';'
    while (pos < text.size() && is_http_whitespace(text[pos])) ++pos;
    std::string name = lower(collect_until(text, pos, ";="));
    if (pos < text.size()) {
      if (text[pos] == ';') continue;
      ++pos;  // the '='
    }
    if (pos >= text.size()) break;

    std::string value;
    if (text[pos] == '"') {
      value = collect_quoted_string(text, pos);
      // Anything between the closing quote and the next ';' is discarded.
      collect_until(text, pos, ";");
    } else {
      value = trim_trailing_whitespace(collect_until(text, pos, ";"));
      // Only an unquoted empty value is dropped; x="" is kept as an empty string.
      if (value.empty()) continue;
    }
    // The name was not trimmed, so "charset =x" fails the token test. A rejected parameter does
    // not block a later valid one of the same name.
    if (is_token(name) && std::ranges::all_of(value, is_quoted_string_token_char) &&
        !mime.parameter(name)) {
      mime.parameters.emplace_back(std::move(name), std::move(value));
    }
  }
  return mime;
}

std::optional<std::string> charset_parameter(std::string_view content_type) {
  const bool printable = std::ranges::all_of(content_type, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u <= 0x7E);
  });
  if (!printable) return std::nullopt;
  const auto mime = parse_mime_type(content_type);
  if (!mime) return std::nullopt;
  const auto charset = mime->parameter("charset");
  if (!charset) return std::nullopt;
  // Copied, because the view points into mime, which ends with this function.
  return std::string(*charset);
}

}  // namespace kestrand
