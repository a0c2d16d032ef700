#include "client/time_text.h"

namespace kestrand::client {
namespace {

std::string formatted(std::time_t when, const char* format) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

}  // namespace

std::string local_date(std::time_t when) {
  return formatted(when, "%Y-%m-%d");
}

std::string local_time(std::time_t when) {
  return formatted(when, "%H:%M:%S");
}

}  // namespace kestrand::client
