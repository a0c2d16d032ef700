// SPDX-License-Identifier: GPL-3.0-or-later
// The session bus address: where it comes from (environment, then the runtime-directory fallbacks)
// and our own parse of the D-Bus server address format. Pure functions; nothing here connects.
#pragma once

#include <sys/types.h>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrand {

/// One transport of an address: `transport:key=value,...`, values percent-decoded.
struct BusAddressEntry {
  std::string transport;
  std::vector<std::pair<std::string, std::string>> parameters;  // in the order written

  /// The value of `key`, or nullopt when the entry has no such key.
  std::optional<std::string_view> get(std::string_view key) const;
};

/// Parses a D-Bus server address: transports separated by ';', each `transport:key=value,...`,
/// values percent-decoded. Empty entries and empty pairs are skipped, as libdbus and sd-bus skip
/// them. Error: why the text is not an address (no transport, no ':', empty transport, a pair
/// without '=', an empty or repeated key, a bad escape, a NUL byte raw or escaped).
std::expected<std::vector<BusAddressEntry>, std::string> parse_bus_address(std::string_view text);

/// `value` escaped as D-Bus address values require: every byte outside [-0-9A-Za-z_/.\*] as %xx.
std::string escape_bus_address_value(std::string_view value);

/// The address text of `entries` in canonical form (every value escaped).
std::string format_bus_address(const std::vector<BusAddressEntry>& entries);

/// What the session bus address depends on; current_bus_environment() reads the real one.
struct BusEnvironment {
  std::optional<std::string> session_bus_address;  // DBUS_SESSION_BUS_ADDRESS
  std::optional<std::string> xdg_runtime_dir;      // XDG_RUNTIME_DIR
  uid_t real_uid = 0;
};
BusEnvironment current_bus_environment();

/// The session bus address before parsing: DBUS_SESSION_BUS_ADDRESS if set, else
/// "unix:path=" + XDG_RUNTIME_DIR (escaped) + "/bus", else "unix:path=/run/user/UID/bus".
std::string session_bus_address_text(const BusEnvironment& env);

/// The session bus address, parsed and checked, reduced to the transports that sd-bus can use
/// (unix with path= or abstract=, tcp with host= and port=), in canonical form for
/// sd_bus_set_address. Error: why it is unusable (malformed, or no usable transport).
std::expected<std::string, std::string> resolve_session_bus_address(const BusEnvironment& env);

}  // namespace kestrand
