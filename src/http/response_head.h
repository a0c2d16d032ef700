// SPDX-License-Identifier: GPL-3.0-or-later
// The head of one HTTP response (status and header fields) as the client assembles it from the
// raw header lines, with look-up of a field by name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrand {

struct ResponseHead {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> fields;  // in order received, names as sent

  /// Starts a new head, with no fields, for a response with this status code.
  void start(long code);

  /// Adds one raw field line (CRLF or LF at its end allowed). A line that begins with a blank
  /// continues the previous field's value (obsolete line folding); a line without ':' is ignored.
  void add_line(std::string_view line);

  /// The value of the first field called `name` (letter case ignored), without the blanks around
  /// it, as the bytes that were received; nullopt when there is no such field.
  std::optional<std::string_view> field(std::string_view name) const;

  /// Whether the `content-length` fields (and the comma-separated values in them) disagree: such
  /// a response has no trustworthy end and is malformed. A `transfer-encoding` overrides them.
  bool has_conflicting_length() const;

  /// The body length that `content-length` announces; nullopt when there is none, it is not a
  /// number, or a `transfer-encoding` frames the body instead. A number too big to hold is
  /// SIZE_MAX.
  std::optional<std::size_t> announced_length() const;
};

/// Whether every byte of `value` is printable ASCII (0x20 to 0x7E) or a tab: the only header
/// values this service reads as text.
bool is_field_text(std::string_view value);

}  // namespace kestrand
