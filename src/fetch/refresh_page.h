// One download of the feed and its change test: the outcome of a cycle of the watch loop.
#pragma once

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
using FetchOutcome = std::variant<Updated, Unchanged, Failed, Rejected>;

/// Blocking: the watch loop runs it on the blocking pool and awaits it; one call at a time.
/// Writes nothing to stdout or stderr. GETs the feed with `client`, then:
///   - Failed: the exchange failed, or the status is 400 to 599;
///   - Unchanged: the response's `last-modified` is not later (as an instant) than
///     `last_modified`; the response is given up before its body;
///   - Rejected: the body was read and decoded but parse_feed refused it;
///   - Updated: the body was read, decoded and parsed; the records replace `current_records`.
/// `last_modified` takes the response's date only when the call ends Updated, so a body that
/// breaks off is read again at the next attempt. A `last-modified` that holds a byte other than
/// printable ASCII or tab, or that is not an RFC 2822 date, counts as absent. `current_records`
/// changes only on Updated.
FetchOutcome refresh_page(HttpClient& client, std::optional<HttpDate>& last_modified,
                          std::optional<RecordList>& current_records);

}  // namespace kestrand
