// SPDX-License-Identifier: GPL-3.0-or-later
// The watch loop: one cycle after another for the life of the process -- fetch, report, publish,
// wait. It returns only when the process must stop, with the description of what went wrong.
#pragma once

#include <chrono>
#include <cstdio>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "bus/sendable_counts.h"
#include "counts/shared_counts.h"
#include "feed/parse_feed.h"
#include "fetch/feed_source.h"
#include "fetch/refresh_page.h"
#include "http/http_date.h"

namespace kestrand {

/// The two fixed waits. The service always runs with these values; tests build the loop with short
/// ones.
struct WatchTiming {
  std::chrono::steady_clock::duration retry_delay = std::chrono::seconds(60);
  std::chrono::steady_clock::duration refresh_interval = std::chrono::seconds(300);
};

/// Everything the loop keeps from one cycle to the next. The loop is the only writer of `counts`.
struct WatchState {
  SharedCounts counts;
  std::optional<HttpDate> last_modified;
  std::optional<RecordList> current_records;
};

/// Writes `line` and a line feed to `stream` and flushes it at once (stdout is a pipe under
/// systemd). Error: the system's description of the failure.
std::expected<void, std::string> write_line(std::FILE* stream, std::string_view line);

/// The line written on standard error after a failed download.
std::string retry_line(std::chrono::steady_clock::duration retry_delay);

/// The line written on standard error when a feed's table cannot be served (`reason`).
std::string refusal_line(std::string_view reason);

/// The service's rules for refresh_page: the system clock, and a feed accepted only when GetCounts
/// can answer its table (what D-Bus can carry, bus/sendable_counts.h). Tests shrink the largest
/// array the bus takes (64 MiB).
FetchRules service_fetch_rules(std::size_t max_array_bytes = kMaxBusArrayBytes);

/// Runs cycles for ever on the calling coroutine's executor (the main thread in the service).
///   fetch(WatchState&)  -> asio::awaitable<FetchOutcome>: one call of refresh_page;
///   publish()           -> asio::awaitable<std::expected<void, std::string>>: looks the exported
///                          object up and emits CountsUpdated.
/// Return: the description of the condition that ends the process (a line that cannot be written,
/// a failed publication). The write lock of `state.counts` is held only inside
/// SharedCounts::replace, never across a wait.
template <class Fetch, class Publish>
asio::awaitable<std::string> watch_loop(WatchState& state, WatchTiming timing, Fetch fetch,
                                        Publish publish, std::FILE* out, std::FILE* err) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    const FetchOutcome outcome = co_await fetch(state);
    auto wait = timing.refresh_interval;
    if (std::holds_alternative<Updated>(outcome)) {
      if (auto written = write_line(out, kUpdatedLine); !written) co_return written.error();
      state.counts.replace(*state.current_records);
      if (auto published = co_await publish(); !published) co_return published.error();
    } else if (std::holds_alternative<Failed>(outcome)) {
      if (auto written = write_line(err, retry_line(timing.retry_delay)); !written)
        co_return written.error();
      wait = timing.retry_delay;
    } else if (const auto* rejected = std::get_if<Rejected>(&outcome)) {
      // The server published something we cannot read; keep serving the last table and try again
      // as after a failed download.
      const std::string line =
          "Error parsing response json (this should not happen): " + to_string(rejected->error);
      if (auto written = write_line(err, line); !written) co_return written.error();
      wait = timing.retry_delay;
    } else if (const auto* refused = std::get_if<Refused>(&outcome)) {
      // Installed, a table that no client can read would cost the bus its service: keep the last
      // one and try again as after a failed download.
      if (auto written = write_line(err, refusal_line(refused->reason)); !written)
        co_return written.error();
      wait = timing.retry_delay;
    }
    timer.expires_after(wait);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace kestrand
