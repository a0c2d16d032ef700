// SPDX-License-Identifier: GPL-3.0-or-later
// What a peer sees of the service on the session bus: its well-known name, the object's path, and
// the interface, described once: each method with its types, its handler and whether its reply may
// be long, and each signal. The dispatcher answers from this table, introspection is written from
// it, and a test holds the installed interface file (data/org.brevink.Quorvell.xml) to it.
#pragma once

#include <systemd/sd-bus.h>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "bus/signature_counts.h"
#include "counts/counts_map.h"

namespace kestrand {

inline constexpr char kBusName[] = "org.brevink.Quorvell";
inline constexpr char kObjectPath[] = "/org/brevink/Quorvell";
/// The interface has the same text as the well-known name.
inline constexpr char kCountsInterface[] = "org.brevink.Quorvell";

/// The D-Bus type codes of the table's key and value, derived from CountsMap's types.
template <class T>
inline constexpr char kDbusTypeCode = '\0';
template <>
inline constexpr char kDbusTypeCode<std::string> = 's';
template <>
inline constexpr char kDbusTypeCode<std::uint32_t> = 'u';
inline constexpr char kCandidateTypeCode = kDbusTypeCode<CountsMap::key_type>;
inline constexpr char kCountTypeCode = kDbusTypeCode<CountsMap::mapped_type>;
static_assert(kCandidateTypeCode != '\0' && kCountTypeCode != '\0',
              "no D-Bus type for CountsMap's key or value type");

/// GetCounts' reply, the body of every reply and the type in the introspection element:
/// "a{" + key + value + "}", an array of dictionary entries, "a{su}".
inline constexpr char kCountsType[] = {'a', '{', kCandidateTypeCode, kCountTypeCode, '}', '\0'};
/// One entry of it, "{su}", and the entry's contents, "su", as sd-bus's container calls name them.
inline constexpr const char* kCountsEntryType = kCountsType + 1;
inline constexpr char kCountsEntryContents[] = {kCandidateTypeCode, kCountTypeCode, '\0'};

static_assert(std::string_view(kCountsType) == "a{su}");

/// A method's handler: answers `call`, reading what it needs of its arguments, on the strand that
/// owns the connection. Return: the bytes of the reply it queued (an estimate,
/// bus/write_queue.h), 0 when none could be.
using MethodHandler = std::size_t (SignatureCounts::*)(sd_bus_message* call) const;

/// One method. `in` and `out` are D-Bus signatures, one complete type per argument ("" for none),
/// as introspection lists them.
struct BusMethod {
  const char* name;
  const char* in;
  const char* out;
  MethodHandler handler;
  /// Its reply may be long: calls of it are answered in rounds, after the calls read with them
  /// (bus/dispatcher.h).
  bool long_reply;
};

/// One signal, and the D-Bus signature of its arguments.
struct BusSignal {
  const char* name;
  const char* arguments;
};

/// The methods of the interface, in the order that introspection lists them.
inline constexpr BusMethod kCountsMethods[] = {
    {.name = "GetCounts",
     .in = "",
     .out = kCountsType,
     .handler = &SignatureCounts::get_counts,
     .long_reply = true},
};

inline constexpr BusSignal kCountsUpdated = {.name = "CountsUpdated", .arguments = ""};
/// The signals of the interface, in the order that introspection lists them.
inline constexpr BusSignal kCountsSignals[] = {kCountsUpdated};

/// The method of the interface named `member`, compared byte for byte, or nullptr.
constexpr const BusMethod* find_counts_method(std::string_view member) {
  for (const BusMethod& method : kCountsMethods)
    if (member == method.name) return &method;
  return nullptr;
}

}  // namespace kestrand
