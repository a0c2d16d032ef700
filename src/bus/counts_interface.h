// What a peer sees of the service on the session bus: its well-known name, the object's path, the
// interface, and the D-Bus type of GetCounts' reply. Constants only, for the service and its
// clients.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "counts/counts_map.h"

namespace kestrand {

inline constexpr char kBusName[] = "org.brevink.Quorvell";
inline constexpr char kObjectPath[] = "/org/brevink/Quorvell";
// The interface has the same text as the well-known name.
inline constexpr char kCountsInterface[] = "org.brevink.Quorvell";

// The D-Bus type codes of the table's key and value, derived from CountsMap's types.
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

}  // namespace kestrand
