// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a client connection to the session bus: our own address rules, then sd-bus connects,
// authenticates and says Hello. Shared by the service and kestrandctl.
#pragma once

#include <expected>

#include "bus/bus_address.h"
#include "bus/bus_failure.h"
#include "bus/bus_handles.h"

namespace kestrand {

/// Connects to the session bus that `env` names and waits for the reply to Hello. Blocks the
/// calling thread. Failures: an unusable address -> BusCondition::unusable_address (nothing was
/// tried); connecting, authenticating or Hello failing -> BusCondition::bus_error with the
/// library's description.
std::expected<BusPtr, BusFailure> connect_session_bus(const BusEnvironment& env);

}  // namespace kestrand
