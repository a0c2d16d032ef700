// SPDX-License-Identifier: GPL-3.0-or-later
#include "bus/bus_address.h"

#include <unistd.h>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>

#include "text/hex.h"

namespace kestrand {

namespace {

// The bytes that may stand unescaped in a value. The ranges are spelled out so that the locale has
// no say, and bytes from 0x80 up fall outside them all.
bool is_optionally_escaped(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
         c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
}

// Lenient on input: a byte that should have been escaped is copied as it is, and
// escape_bus_address_value escapes it on the way out, so "a b" is later written "a%20b".
std::expected<std::string, std::string> unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // -1 stands both for a character that is not a hex digit and for the end of the text, so "%4"
    // at the end is refused without reading past it.
    const int high = i + 1 < text.size() ? hex_digit_value(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hex_digit_value(text[i + 2]) : -1;
    if (high < 0 || low < 0) return std::unexpected("a '%' not followed by two hex digits");
    const char byte = static_cast<char>(high * 16 + low);
    // parse_bus_address has already refused raw NUL bytes; this closes the escaped route, as a NUL
    // would cut the value short wherever it is read as a C string.
    if (byte == '\0') return std::unexpected("an escaped NUL byte");
    out.push_back(byte);
    // Skips the two digits; the loop's own step passes the '%'. Decoded bytes are not looked at
    // again: "%2541" gives "%41", not "A".
    i += 2;
  }
  return out;
}

// Gives at least one part, and keeps empty ones for the caller to judge: "a;;b" gives "a", "" and
// "b". The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Splits at the first ':' and each pair at its first '=', so later ones belong to the value. Only
// values are unescaped; the transport and keys stay as written. "unix:" is an entry without
// parameters.
std::expected<BusAddressEntry, std::string> parse_entry(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::unexpected("a transport without ':'");
  BusAddressEntry entry;
  entry.transport = text.substr(0, colon);
  if (entry.transport.empty()) return std::unexpected("an empty transport name");
  const std::string_view pairs = text.substr(colon + 1);
  if (pairs.empty()) return entry;
  for (std::string_view pair : split(pairs, ',')) {
    if (pair.empty()) continue;  // "path=/x," as libdbus and sd-bus take it
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return std::unexpected("a parameter without '='");
    const std::string_view key = pair.substr(0, equals);
    if (key.empty()) return std::unexpected("an empty parameter name");
    // get() returns an optional, so a key first given with an empty value still counts as given.
    if (entry.get(key))
      return std::unexpected("the parameter '" + std::string(key) + "' given twice");
    auto value = unescape(pair.substr(equals + 1));
    if (!value) return std::unexpected(std::move(value).error());
    entry.parameters.emplace_back(std::string(key), std::move(*value));
  }
  return entry;
}

// Whether sd-bus can connect through `entry`: unix with exactly one of path= and abstract=, or tcp
// with a host and a numeric port.
bool is_usable(const BusAddressEntry& entry) {
  // A guid names the server we expect: 32 hex digits, or the address is not one we can use.
  if (const auto guid = entry.get("guid")) {
    if (guid->size() != 32 ||
        !std::all_of(guid->begin(), guid->end(), [](char c) { return hex_digit_value(c) >= 0; }))
      return false;
  }
  if (entry.transport == "unix") {
    const auto path = entry.get("path");
    const auto abstract = entry.get("abstract");
    // Equal means both or neither are present; past this line exactly one is.
    if (path.has_value() == abstract.has_value()) return false;
    return !(path ? *path : *abstract).empty();
  }
  if (entry.transport == "tcp") {
    const auto host = entry.get("host");
    const auto port = entry.get("port");
    if (!host || host->empty() || !port || port->empty()) return false;
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), number);
    // from_chars stops at the first character that is not a digit without calling it an error, so
    // "80x" is caught only by the check of `end`. A sign or an overflow sets `error`.
    if (error != std::errc() || end != port->data() + port->size() || number > 65535) return false;
    const auto family = entry.get("family");
    return !family || *family == "ipv4" || *family == "ipv6";
  }
  return false;
}

}  // namespace

// The view points into `parameters` and lasts only until that changes. A key with an empty value
// gives an empty view, not nullopt.
std::optional<std::string_view> BusAddressEntry::get(std::string_view key) const {
  for (const auto& [name, value] : parameters)
    if (name == key) return value;
  return std::nullopt;
}

// One malformed entry refuses the whole address, even if the others are sound.
std::expected<std::vector<BusAddressEntry>, std::string> parse_bus_address(std::string_view text) {
  if (text.empty()) return std::unexpected("the address is empty");
  if (text.find('\0') != std::string_view::npos) return std::unexpected("a NUL byte");
  std::vector<BusAddressEntry> entries;
  for (std::string_view part : split(text, ';')) {
    if (part.empty()) continue;  // "unix:path=/x;" as libdbus and sd-bus take it
    auto entry = parse_entry(part);
    if (!entry) return std::unexpected(std::move(entry).error());
    entries.push_back(std::move(*entry));
  }
  // Reached by text made of separators alone, such as ";".
  if (entries.empty()) return std::unexpected("the address names no transport");
  return entries;
}

std::string escape_bus_address_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    // Without the unsigned type, a byte from 0x80 up could be negative and the shift below would
    // index before kHexDigits.
    const auto byte = static_cast<unsigned char>(c);
    if (is_optionally_escaped(byte)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 0xf]);
    }
  }
  return out;
}

// Transports and keys go out unescaped because parse_entry does not decode them; escaping them
// here would change them on the next parse. The order of entries and parameters is kept.
std::string format_bus_address(const std::vector<BusAddressEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    if (!out.empty()) out.push_back(';');
    out += entry.transport;
    out.push_back(':');
    bool first = true;
    for (const auto& [key, value] : entry.parameters) {
      if (!first) out.push_back(',');
      first = false;
      out += key;
      out.push_back('=');
      out += escape_bus_address_value(value);
    }
  }
  return out;
}

// A variable that is set but empty still fills its optional. An empty DBUS_SESSION_BUS_ADDRESS
// therefore wins over the fallbacks and is then refused by parse_bus_address.
BusEnvironment current_bus_environment() {
  BusEnvironment env;
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    env.session_bus_address = address;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) env.xdg_runtime_dir = runtime;
  env.real_uid = getuid();
  return env;
}

// The directory is escaped because a ';' or ',' in it would otherwise split the address:
// "/tmp/a,b" gives "unix:path=/tmp/a%2" followed by the last hex digit of the comma, then "b/bus".
std::string session_bus_address_text(const BusEnvironment& env) {
  if (env.session_bus_address) return *env.session_bus_address;
  if (env.xdg_runtime_dir)
    return "unix:path=" + escape_bus_address_value(*env.xdg_runtime_dir + "/bus");
  return "unix:path=/run/user/" + std::to_string(env.real_uid) + "/bus";
}

// Malformed text fails as a whole, while a well-formed entry that is_usable turns down is just
// dropped: "tcp:host=h;unix:path=/x" has no port for tcp and comes out as "unix:path=/x".
std::expected<std::string, std::string> resolve_session_bus_address(const BusEnvironment& env) {
  auto entries = parse_bus_address(session_bus_address_text(env));
  if (!entries) return std::unexpected(std::move(entries).error());
  std::erase_if(*entries, [](const BusAddressEntry& entry) { return !is_usable(entry); });
  if (entries->empty()) return std::unexpected("no transport that this program can use");
  return format_bus_address(*entries);
}

}  // namespace kestrand
