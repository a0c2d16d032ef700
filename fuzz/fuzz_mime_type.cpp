// SPDX-License-Identifier: GPL-3.0-or-later
// MIME type parsing on arbitrary text: it never fails badly, its results keep their invariants, and
// a parsed type re-serialised parses back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/mime_type.h"

namespace {

// Every value is written quoted, even a plain one, so spaces, ';' and empty values need no case of
// their own. Inside the quotes just '"' and '\' take a backslash: a"b becomes "a\"b".
std::string serialise(const kestrand::MimeType& mime) {
  std::string out = mime.type + "/" + mime.subtype;
  for (const auto& [name, value] : mime.parameters) {
    out += ";" + name + "=\"";
    for (char c : value) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

bool lower_case(std::string_view s) {
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Read before the full parse so that the two can be held against each other: text that
  // parse_mime_type refuses must yield no charset either.
  const auto charset = kestrand::charset_parameter(text);
  const auto mime = kestrand::parse_mime_type(text);
  if (!mime) {
    if (charset) std::abort();
    return 0;
  }
  if (mime->type.empty() || mime->subtype.empty()) std::abort();
  if (!lower_case(mime->type) || !lower_case(mime->subtype)) std::abort();
  for (std::size_t i = 0; i < mime->parameters.size(); ++i) {
    if (!lower_case(mime->parameters[i].first)) std::abort();
    // Names 0 to i have passed the lower-case check by now, so plain equality also finds repeats
    // that differed only in case.
    for (std::size_t j = 0; j < i; ++j) {
      if (mime->parameters[i].first == mime->parameters[j].first) std::abort();
    }
  }
  if (charset && mime->parameter("charset") != *charset) std::abort();
  // Parameters are compared as a sequence, so their order has to survive too.
  const auto again = kestrand::parse_mime_type(serialise(*mime));
  if (!again || again->type != mime->type || again->subtype != mime->subtype ||
      again->parameters != mime->parameters) {
    std::abort();
  }
  return 0;
}
