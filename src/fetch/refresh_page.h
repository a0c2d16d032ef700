// SPDX-License-Identifier: GPL-3.0-or-later
// One download of the feed and its change test: the outcome of a cycle of the watch loop.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "feed/read_error.h"
#include "feed/record_list.h"
#include "http/http_client.h"
#include "http/http_date.h"

namespace kestrand {

struct Updated {};    // a newer feed was read; current_records holds its records
struct Unchanged {};  // the server's date did not move on; the body was not downloaded
struct Failed {       // the page was not obtained; the description is never shown
  std::string description;
};
struct Rejected {  // the body was read but parse_feed refused it
  ReadError error;
};
struct Refused {  // the feed was read, but the caller's check says it cannot be served
  std::string reason;
};
using FetchOutcome = std::variant<Updated, Unchanged, Failed, Rejected, Refused>;

/// How far ahead of the clock the mark (the date of the feed last read) may be and still hold back
/// earlier dates: a server's clock may run a little fast, but a mark far ahead, a date in 9999 or
/// this machine's clock far behind, would hold back every date until a restart.
inline constexpr std::int64_t kMaxDateAheadSeconds = 24 * 60 * 60;

/// The seconds since the Unix epoch by the system's wall clock.
std::int64_t unix_now();

/// Whether a mark dated `date` holds back earlier dates at the wall-clock instant `now` (Unix
/// seconds): it is not more than kMaxDateAheadSeconds ahead of it. Pure.
bool is_believable(const HttpDate& date, std::int64_t now);

/// Whether a response dated `date` carries the feed already read under the mark `last_modified`
/// (absent: none was read), at the wall-clock instant `now`: the same instant, whatever the clock
/// says, or an earlier one while the mark is believable. A mark far ahead of the clock is passed by
/// any other date. Pure.
bool is_unchanged(const HttpDate& date, const std::optional<HttpDate>& last_modified,
                  std::int64_t now);

/// What refresh_page takes besides the client and the loop's state. The service uses the system
/// clock; tests inject theirs.
struct FetchRules {
  std::function<std::int64_t()> now = unix_now;
  /// Why the records of a feed cannot be served, or nothing; empty: every feed that reads can.
  std::function<std::expected<void, std::string>(const RecordList&)> servable;
};

/// Blocking: the watch loop runs it on the blocking pool and awaits it; one call at a time.
/// Writes nothing to stdout or stderr. The body is read as it arrives (FeedBody: decoded on the
/// download's thread, read into records on a thread of its own beside it), and never held whole.
/// GETs the feed with `client`, then:
///   - Failed: the exchange failed, or the status is 400 to 599, even when the text read so far
///     was already wrong, or the feed found no memory to be read (std::bad_alloc);
///   - Unchanged: the response's `last-modified` is unchanged against `last_modified` at
///     `rules.now()` (is_unchanged); the response is given up before its body;
///   - Rejected: the body was read and decoded but parse_feed refused it;
///   - Refused: the records were read but `rules.servable` refused them;
///   - Updated: the body was read, decoded and parsed; the records replace `current_records`.
/// `last_modified` takes the response's date only when the call ends Updated, so a body that
/// breaks off is read again at the next attempt. A `last-modified` that holds a byte other than
/// printable ASCII or tab, or that is not an RFC 2822 date, counts as absent. `current_records`
/// changes only on Updated.
FetchOutcome refresh_page(HttpClient& client, std::optional<HttpDate>& last_modified,
                          std::optional<RecordList>& current_records, const FetchRules& rules = {});

}  // namespace kestrand
