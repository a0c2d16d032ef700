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

/// Calls GetCounts on "org.brevink.Quorvell" (which starts kestrand by D-Bus activation where it
/// is installed) and reads the a{su} reply. Error: what the failure means (service_reply.h), with
/// the bus's or the peer's text as the detail. Blocks.
std::expected<CountsMap, ServiceFailure> call_get_counts(sd_bus* bus);

/// Subscribes to CountsUpdated from the service's object; `callback` runs inside sd_bus_process.
/// Blocks until the bus has the match rule. Error = the bus's description.
std::expected<BusSlotPtr, std::string> subscribe_counts_updated(sd_bus* bus,
                                                                sd_bus_message_handler_t callback,
                                                                void* userdata);

}  // namespace kestrand::client
