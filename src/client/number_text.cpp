#include "client/number_text.h"

namespace kestrand::client {

std::string signed_number(std::int64_t n) {
  // Appended, not "+" + to_string(n): g++ 12 at -O3 sees a false overlap in operator+ (-Wrestrict).
  std::string text = n > 0 ? "+" : "";
  text += std::to_string(n);
  return text;
}

}  // namespace kestrand::client
