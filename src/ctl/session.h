// The session bus as kestrandctl's commands open it: a failure is reported in the words every
// command shares.
#pragma once

#include <string_view>

#include "bus/bus_handles.h"

namespace kestrand::ctl {

/// The session bus of the environment; nullptr after reporting why not (as `verb`).
BusPtr connect_or_report(std::string_view verb);

}  // namespace kestrand::ctl
