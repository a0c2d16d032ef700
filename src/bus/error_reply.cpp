/*
 * Sends an error that borrows the name and text without copying them, so both need to live only
 * until the send returns.
 */
#include "bus/error_reply.h"

#include "bus/write_queue.h"

namespace kestrand {

std::size_t reply_error(sd_bus_message* call, const char* name, const std::string& text) {
  const sd_bus_error error = SD_BUS_ERROR_MAKE_CONST(name, text.c_str());
  return queued_reply_bytes(sd_bus_reply_method_error(call, &error), text.size());
}

}  // namespace kestrand
