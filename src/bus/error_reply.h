// SPDX-License-Identifier: GPL-3.0-or-later
// Error replies with our own names and texts, sent from the dispatcher and the exported object.
#pragma once

#include <systemd/sd-bus.h>
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrand {

/// Sends the error `name` with the text `text` in reply to `call`. A reply that cannot be sent
/// (the connection is gone) is dropped: the caller has nobody left to tell, and the pump finds the
/// connection gone. Return: the bytes queued (queued_reply_bytes), 0 when it was not.
std::size_t reply_error(sd_bus_message* call, const char* name, const std::string& text);

/// org.freedesktop.DBus.Error.UnknownMethod, "Unknown method '{}'" naming `member` as sent.
/// Return: as reply_error.
std::size_t reply_unknown_method(sd_bus_message* call, std::string_view member);

/// org.freedesktop.DBus.Error.UnknownProperty, "Unknown property '{}'" naming `property` as sent.
/// Return: as reply_error.
std::size_t reply_unknown_property(sd_bus_message* call, std::string_view property);

}  // namespace kestrand
