// SPDX-License-Identifier: GPL-3.0-or-later
#include "bus/error_reply.h"

#include "bus/write_queue.h"

namespace kestrand {

// Builds and sends the error replies; the two helpers below only word their text and pass it here.
// The sd_bus_error borrows both strings, so they must outlive the send, and the text's length
// serves as the size estimate.
std::size_t reply_error(sd_bus_message* call, const char* name, const std::string& text) {
  const sd_bus_error error = SD_BUS_ERROR_MAKE_CONST(name, text.c_str());
  return queued_reply_bytes(sd_bus_reply_method_error(call, &error), text.size());
}

std::size_t reply_unknown_method(sd_bus_message* call, std::string_view member) {
  return reply_error(call, SD_BUS_ERROR_UNKNOWN_METHOD,
                     "Unknown method '" + std::string(member) + "'");
}

std::size_t reply_unknown_property(sd_bus_message* call, std::string_view property) {
  return reply_error(call, SD_BUS_ERROR_UNKNOWN_PROPERTY,
                     "Unknown property '" + std::string(property) + "'");
}

}  // namespace kestrand
