// Opening a client connection to the session bus: our own address rules, then sd-bus connects,
// authenticates and says Hello. Shared by the service and kestrandctl.
#pragma once

#include <expected>
#include <string>

#include "bus/bus_address.h"
#include "bus/bus_handles.h"

namespace kestrand {

/// Why the bus could not be used: `message` is the condition's own text (may be empty),
/// `description` the underlying error's.
struct BusFailure {
  std::string message;
  std::string description;
};

inline constexpr const char* kBusAddressFailure = "Failed to connect to dbus session bus, aborting";
inline constexpr const char* kBusNameFailure =
    "Failed to reserve name, is another process running?";
inline constexpr const char* kBusFailure = "Error occured on dbus, terminating";

/// Connects to the session bus that `env` names and waits for the reply to Hello. Blocks the
/// calling thread. Failures: an unusable address -> kBusAddressFailure (nothing was tried);
/// connecting, authenticating or Hello failing -> kBusFailure with the library's description.
std::expected<BusPtr, BusFailure> connect_session_bus(const BusEnvironment& env);

}  // namespace kestrand
