// The words the window shows people, through gettext (domain "kestrand-gtk"), beside those of the
// clients' library (client/messages.h), which keeps its own.
#pragma once

#include <cstdint>
#include <string>

#include "client/messages.h"

namespace kestrand::gtk {

using client::fill;
using client::noop;

/// The window's gettext domain.
inline constexpr const char* kDomain = "kestrand-gtk";

/// The process's locale and the catalogues of the clients' library (client::set_up_messages),
/// then the window's own, found the same way. Call once, first in main.
void set_up_messages();

/// The translation of `text`, a text of the window, in the user's language. Marked for xgettext.
std::string tr(const char* text);

/// The translation of `singular` or `plural`, the form that `n` needs in the user's language.
std::string ntr(const char* singular, const char* plural, std::uint64_t n);

}  // namespace kestrand::gtk
