// SPDX-License-Identifier: GPL-3.0-or-later
// The client side of the counts interface over sd-bus: GetCounts as a value, and the
// subscription to CountsUpdated.
#pragma once

#include <systemd/sd-bus.h>
#include <expected>
#include <string>

#include "bus/bus_handles.h"
#include "client/service_reply.h"
#include "counts/counts_map.h"

namespace kestrand::client {

/// Calls GetCounts on "org.brevink.Quorvell" and reads the a{su} reply. With `activate` the call
/// starts kestrand by D-Bus activation where it is installed and not running; without, it goes
/// only to a running kestrand (nobody owning the name is ServiceProblem::absent). Error: what the
/// failure means (service_reply.h), with the bus's or the peer's text as the detail. Blocks (the
/// bus's default timeout).
std::expected<CountsMap, ServiceFailure> call_get_counts(sd_bus* bus, bool activate = true);

/// Subscribes to CountsUpdated from the service's object; `callback` runs inside sd_bus_process.
/// The rule names no sender (the owner of the name changes while a front end follows it): the
/// callback takes the signal only from the name's current owner (sd_bus_message_get_sender),
/// since any peer may send one. Blocks until the bus has the match rule. Error: the bus's
/// description.
std::expected<BusSlotPtr, std::string> subscribe_counts_updated(sd_bus* bus,
                                                                sd_bus_message_handler_t callback,
                                                                void* userdata);

}  // namespace kestrand::client
