// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/utf8_locale.h"

namespace kestrand::client {

// Tries two spellings of the locale's name on the first call and keeps the outcome, even a null
// one.
locale_t utf8_ctype() {
  static const locale_t locale = [] {
    locale_t found = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return found != locale_t{} ? found : newlocale(LC_CTYPE_MASK, "C.utf8", locale_t{});
  }();
  return locale;
}

}  // namespace kestrand::client
