// SPDX-License-Identifier: GPL-3.0-or-later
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

/// kestrandctl's gettext domain (client::set_up_messages, first in main).
inline constexpr const char* kDomain = "kestrandctl";

/// The translation of `text`, a text of kestrandctl, in the user's language (`text` itself
/// without one). Marked for xgettext.
inline std::string tr(const char* text) {
  return client::translation(kDomain, text);
}

/// The translation of `singular` or `plural`, the form that `n` needs in the user's language.
inline std::string ntr(const char* singular, const char* plural, std::uint64_t n) {
  return client::translation(kDomain, singular, plural, n);
}

}  // namespace kestrand::ctl
