// SPDX-License-Identifier: GPL-3.0-or-later
// A front end's side of the service over sd-bus: the table fetched, each failure in the words
// every front end shares, and the name's owner followed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "bus/bus_handles.h"
#include "counts/counts_map.h"

namespace kestrand::client {

/// call_get_counts, its failure as the line to show (failure_text: "kestrand is not running on
/// the session bus" when nobody owns the name and none can be started).
std::expected<CountsMap, std::string> fetch_counts(sd_bus* bus);

/// Subscribes to the bus's NameOwnerChanged for the service's name; `callback` runs inside
/// sd_bus_process with the signal. Blocks until the bus has the match rule. Error: the reason.
std::expected<BusSlotPtr, std::string> subscribe_owner_changes(sd_bus* bus,
                                                               sd_bus_message_handler_t callback,
                                                               void* userdata);

/// The unique name of the connection that owns the service's name (GetNameOwner, which starts
/// nothing); nullopt when nobody owns it. Blocks, for at most `timeout_usec` (0: the bus's
/// default). Error: the bus's reason.
std::expected<std::optional<std::string>, std::string> name_owner(sd_bus* bus,
                                                                  std::uint64_t timeout_usec = 0);

/// The owner that a NameOwnerChanged signal gives the name: its unique name, or "" when the name
/// was released; nullopt for a signal that does not read as one.
std::optional<std::string> new_owner(sd_bus_message* name_owner_changed);

}  // namespace kestrand::client
