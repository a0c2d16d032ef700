// SPDX-License-Identifier: GPL-3.0-or-later
// The words the window shows people, through gettext (domain "kestrand-gtk"), beside those of the
// clients' library (client/messages.h), which keeps its own.
#pragma once

#include <cstdint>
#include <string>

#include "client/messages.h"

namespace kestrand::gtk {

using client::fill;
using client::noop;

/// The window's gettext domain (client::set_up_messages, first in main).
inline constexpr const char* kDomain = "kestrand-gtk";

/// The translation of `text`, a text of the window, in the user's language. Marked for xgettext.
inline std::string tr(const char* text) {
  return client::translation(kDomain, text);
}

/// The translation of `singular` or `plural`, the form that `n` needs in the user's language.
inline std::string ntr(const char* singular, const char* plural, std::uint64_t n) {
  return client::translation(kDomain, singular, plural, n);
}

}  // namespace kestrand::gtk
