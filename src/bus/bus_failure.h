// SPDX-License-Identifier: GPL-3.0-or-later
// BusFailure: why the session bus could not be used, as the bus side reports it: which condition
// stopped it, and the underlying error's description. The words for a person are the reader's:
// the service's fatal report (main/fatal_stop.h), kestrandctl's own messages.
#pragma once

#include <string>

namespace kestrand {

enum class BusCondition {
  unusable_address,  // the session bus address is malformed or names no usable transport
  invalid_name,      // the well-known name or the object path breaks the D-Bus naming rules
  bus_error,         // connecting, authenticating, Hello, the export, RequestName, a lost bus
};

struct BusFailure {
  BusCondition condition;
  std::string description;  // the underlying error's ("NameTaken" when the name is owned)
};

}  // namespace kestrand
