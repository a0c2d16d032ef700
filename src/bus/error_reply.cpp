#include "bus/error_reply.h"

namespace kestrand {

void reply_error(sd_bus_message* call, const char* name, const std::string& text) {
  const sd_bus_error error = SD_BUS_ERROR_MAKE_CONST(name, text.c_str());
  sd_bus_reply_method_error(call, &error);
}

}  // namespace kestrand
