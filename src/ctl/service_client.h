// kestrandctl's side of the service: the session bus opened and the table fetched, each failure
// reported on standard error in the words both bus verbs share.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "bus/bus_handles.h"
#include "counts/counts_map.h"

namespace kestrand::ctl {

/// The session bus of the environment; nullptr after reporting why not.
BusPtr connect_or_report();

/// GetCounts; on failure the line to report ("kestrandctl: kestrand is not running on the session
/// bus" when nobody owns the name), without its line end.
std::expected<CountsMap, std::string> fetch_counts(sd_bus* bus);

/// Writes all of `bytes` to standard output and flushes; false after reporting the failure.
bool write_or_report(std::string_view bytes);

}  // namespace kestrand::ctl
