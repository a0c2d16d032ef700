#include "ctl/session.h"

#include "bus/session_bus.h"
#include "ctl/messages.h"
#include "ctl/reporting.h"

namespace kestrand::ctl {

BusPtr connect_or_report(std::string_view verb) {
  auto bus = connect_session_bus(current_bus_environment());
  if (bus) return std::move(*bus);
  report(verb, fill(tr("cannot use the session bus: {1}"), {bus.error().description}));
  return nullptr;
}

}  // namespace kestrand::ctl
