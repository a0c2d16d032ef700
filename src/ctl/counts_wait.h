// SPDX-License-Identifier: GPL-3.0-or-later
// The table for a command that prints it once (`kestrandctl counts`): read at once, or, while
// kestrand has no table yet (it has just started, or its first download of the feed has not
// come), awaited within a bound, so that a first call after activation shows the table and not
// an empty one.
#pragma once

#include <chrono>
#include <ctime>
#include <expected>
#include <functional>
#include <string>

#include "counts/counts_map.h"
#include "ctl/followed_service.h"

namespace kestrand::ctl {

/// How long `counts` waits for the first table: a first download of the real feed takes a
/// second or two; longer, something is wrong (the next try is a minute later).
inline constexpr std::chrono::seconds kFirstTableWait{30};

/// Why no table is printed: the exit status and the line to report.
struct NoTable {
  int status;
  std::string line;
};

/// The table that `followed` reads: read at once, starting kestrand by D-Bus activation where it
/// is installed and not running. When kestrand has no table yet (client::Presence::waiting),
/// `waiting(just_started)` is called once (just_started: its owner is new, FollowedService::
/// owner_is_new), and the table is read again on every CountsUpdated from the name's owner, for
/// at most `wait` after kestrand started: a kestrand that was running before without a table has
/// only the rest of that time (none after it). An empty table that an update announced is a
/// table; an empty table from a kestrand that ran before, of which no update was seen, cannot be
/// told from one that has not finished its first download, and is taken for that. Error:
/// kExitFailed with the failure's sentence (kestrand unreachable, gone before its first table, the
/// bus lost), or kExitNoTable when no table came within `wait`, saying how to follow it. Blocks;
/// the bus is processed on the calling thread. `clock` gives the time of day that the age of a
/// kestrand that ran before is measured with (std::time; a test makes that kestrand older);
/// nullptr: the age is not looked at.
std::expected<const CountsMap*, NoTable> first_table(
    FollowedService& followed, std::chrono::milliseconds wait,
    const std::function<void(bool)>& waiting, std::time_t (*clock)(std::time_t*) = &std::time);

}  // namespace kestrand::ctl
