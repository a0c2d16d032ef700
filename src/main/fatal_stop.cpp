// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/fatal_stop.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <mutex>

#include <sys/uio.h>
#include <unistd.h>

namespace kestrand {

// Gathers the report line from views, writes it straight to the descriptor and exits with status
// 101. The overload for a bus failure and stop_on both end here, and run_guarded hands them what
// escapes a handler through stop_on. The mutex stays locked, so a later caller blocks until the
// process is gone.
[[noreturn]] void stop_fatally(std::string_view message, std::string_view description) noexcept {
  static std::mutex reporting;
  reporting.lock();  // never unlocked: the process ends here
  const auto part = [](std::string_view text) {
    return iovec{const_cast<char*>(text.data()), text.size()};
  };
  iovec parts[] = {part(message), part(message.empty() ? "" : ": "), part(description), part("\n")};
  // writev may take only part of the line, so each round resumes where the last stopped: with
  // "ab", ": ", "xyz" and a line feed, 3 bytes written skip the first part and leave one byte of
  // the second.
  for (std::size_t first = 0; first < std::size(parts);) {
    const ssize_t written = writev(STDERR_FILENO, parts + first, std::size(parts) - first);
    if (written < 0 && errno == EINTR) continue;
    // Any other error, or no progress, gives up the line but still reaches the exit.
    if (written <= 0) break;
    for (auto left = static_cast<std::size_t>(written); first < std::size(parts); ++first) {
      if (left < parts[first].iov_len) {
        parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
        parts[first].iov_len -= left;
        break;
      }
      left -= parts[first].iov_len;
    }
  }
  std::_Exit(101);
}

std::string_view fatal_message(BusCondition condition) noexcept {
  switch (condition) {
    case BusCondition::unusable_address:
      return "Failed to connect to dbus session bus, aborting";
    case BusCondition::invalid_name:
      return "Failed to reserve name, is another process running?";
    case BusCondition::bus_error:
      break;
  }
  return "Error occured on dbus, terminating";
}

[[noreturn]] void stop_fatally(const BusFailure& failure) noexcept {
  stop_fatally(fatal_message(failure.condition), failure.description);
}

[[noreturn]] void stop_on(std::exception_ptr failure) noexcept {
  // Rethrowing a null pointer is undefined, so this case is settled first.
  if (!failure) stop_fatally("", "terminate called without an active exception");
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    stop_fatally("", error.what());
  } catch (...) {
    stop_fatally("", "an unknown exception");
  }
}

void run_guarded(asio::io_context& context) noexcept {
  try {
    context.run();
  } catch (...) {
    stop_on(std::current_exception());
  }
}

}  // namespace kestrand
