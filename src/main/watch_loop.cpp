// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/watch_loop.h"

#include <cerrno>
#include <cstring>

namespace kestrand {

// Supplies the watch loop with its output lines and with the rule that admits a feed's table.
// write_line hands a failure back as text instead of throwing, and the loop ends with that text.
std::expected<void, std::string> write_line(std::FILE* stream, std::string_view line) {
  if (std::fwrite(line.data(), 1, line.size(), stream) != line.size() ||
      std::fputc('\n', stream) == EOF || std::fflush(stream) != 0) {
    // Saved first, because clearerr may change errno.
    const int error = errno;
    std::clearerr(stream);
    return std::unexpected(std::strerror(error));
  }
  return {};
}

std::string retry_line(std::chrono::steady_clock::duration retry_delay) {
  // The cast drops fractions: 60 s gives "60", 1500 ms gives "1".
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(retry_delay).count();
  return "Failed to reach the page, retrying in " + std::to_string(seconds) + " seconds";
}

std::string refusal_line(std::string_view reason) {
  return "The feed cannot be served on the bus, keeping the previous table: " + std::string(reason);
}

FetchRules service_fetch_rules(std::size_t max_array_bytes) {
  FetchRules rules;
  // The limit is captured by value because the rule outlives this call.
  rules.servable = [max_array_bytes](const RecordList& records) {
    // Views into the records, one per record with repeats kept, used only during the check.
    std::vector<std::string_view> candidates;
    candidates.reserve(records.size());
    for (const auto& record : records) candidates.push_back(record.Candidat);
    return check_sendable(candidates, max_array_bytes);
  };
  return rules;
}

}  // namespace kestrand
