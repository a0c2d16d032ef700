#include "ctl/session.h"

#include "bus/session_bus.h"
#include "client/service_reply.h"
#include "ctl/reporting.h"

namespace kestrand::ctl {

BusPtr connect_or_report(std::string_view verb) {
  auto bus = connect_session_bus(current_bus_environment());
  if (bus) return std::move(*bus);
  report(verb,
         client::failure_text({client::ServiceProblem::no_session_bus, bus.error().description}));
  return nullptr;
}

}  // namespace kestrand::ctl
