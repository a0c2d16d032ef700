// SPDX-License-Identifier: GPL-3.0-or-later
// The fatal stop: the one way the service ends on its own. One line on standard error, then
// status 101, from whichever thread finds that the service cannot go on; for a bus that cannot be
// used, the line starts with the service's own words for the condition.
#pragma once

#include <exception>
#include <string_view>

#include <asio/io_context.hpp>

#include "bus/bus_failure.h"

namespace kestrand {

/// Writes "MESSAGE: DESCRIPTION" (the description alone when `message` is empty) and a line feed
/// on stderr, then ends the process with status 101. Any thread may call it. It allocates
/// nothing, so it serves when memory is exhausted; a second caller waits until the first has
/// ended the process, so there is only ever one line. Nothing is torn down: other threads may
/// still be inside the bus or the HTTP client.
[[noreturn]] void stop_fatally(std::string_view message, std::string_view description) noexcept;

/// The report's own words for a bus that cannot be used under `condition`: "Failed to connect to
/// dbus session bus, aborting" (unusable_address), "Failed to reserve name, is another process
/// running?" (invalid_name), "Error occured on dbus, terminating" (bus_error).
std::string_view fatal_message(BusCondition condition) noexcept;

/// The fatal stop for a bus that cannot be used: its condition's words, then its description.
[[noreturn]] void stop_fatally(const BusFailure& failure) noexcept;

/// The fatal stop for an exception that reached the top of a thread: its what() is the
/// description. A null `failure` (std::terminate without an exception) says so.
[[noreturn]] void stop_on(std::exception_ptr failure) noexcept;

/// Runs `context` on the calling thread until it runs out of work; an exception that escapes a
/// handler is a fatal stop, never std::terminate.
void run_guarded(asio::io_context& context) noexcept;

}  // namespace kestrand
