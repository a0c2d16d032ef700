// SPDX-License-Identifier: GPL-3.0-or-later
// The session bus as kestrandctl's commands open it: a failure is reported in the words every
// command shares, with the address tried and where it came from.
#pragma once

#include <string>
#include <string_view>

#include "bus/bus_address.h"
#include "bus/bus_handles.h"

namespace kestrand::ctl {

/// The session bus address of `env` and how it was chosen, made safe to show:
/// "unix:path=/run/user/1000/bus (DBUS_SESSION_BUS_ADDRESS)".
std::string session_bus_origin(const BusEnvironment& env);

/// The session bus of the environment; nullptr after reporting why not (as `command`): "cannot use
/// the session bus at ADDRESS (VARIABLE): REASON".
BusPtr connect_or_report(std::string_view command);

}  // namespace kestrand::ctl
