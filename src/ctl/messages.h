// The words kestrandctl shows people, through gettext (domain "kestrandctl"), beside those of the
// clients' library (client/messages.h), which keeps its own. What scripts read (the piped table,
// --json) never passes through here.
#pragma once

#include <cstdint>
#include <string>

#include "client/messages.h"

namespace kestrand::ctl {

using client::fill;
using client::noop;

/// The process's locale and the catalogues of the clients' library (client::set_up_messages),
/// then kestrandctl's own, found the same way. Call once, first in main.
void set_up_messages();

/// The translation of `text`, a text of kestrandctl, in the user's language (`text` itself
/// without one). Marked for xgettext.
std::string tr(const char* text);

/// The translation of `singular` or `plural`, the form that `n` needs in the user's language.
std::string ntr(const char* singular, const char* plural, std::uint64_t n);

}  // namespace kestrand::ctl
