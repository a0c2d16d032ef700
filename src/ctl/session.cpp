// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/session.h"

#include "bus/session_bus.h"
#include "client/shown_text.h"
#include "ctl/messages.h"
#include "ctl/reporting.h"

namespace kestrand::ctl {

std::string session_bus_origin(const BusEnvironment& env) {
  const std::string address = client::shown_text(session_bus_address_text(env)).text;
  // The variables are tested in order of precedence, so with both set only
  // DBUS_SESSION_BUS_ADDRESS is named. This order has to agree with the choice made in
  // session_bus_address_text, or the message would credit the wrong variable.
  if (env.session_bus_address) return fill(tr("{1} (DBUS_SESSION_BUS_ADDRESS)"), {address});
  if (env.xdg_runtime_dir)
    return fill(tr("{1} (XDG_RUNTIME_DIR; DBUS_SESSION_BUS_ADDRESS is not set)"), {address});
  return fill(tr("{1} (the default: neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set)"),
              {address});
}

BusPtr connect_or_report(std::string_view command) {
  // Read once and used for both the attempt and the message, so the address reported is the one
  // tried.
  const BusEnvironment env = current_bus_environment();
  auto bus = connect_session_bus(env);
  if (bus) return std::move(*bus);
  report(command,
         fill(tr("cannot use the session bus at {1}: {2}"),
              {session_bus_origin(env), client::shown_text(bus.error().description).text}));
  return nullptr;
}

}  // namespace kestrand::ctl
