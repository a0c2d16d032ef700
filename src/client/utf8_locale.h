// SPDX-License-Identifier: GPL-3.0-or-later
// The C library's character classes for UTF-8, whatever the user's locale: names are UTF-8 in
// every locale, so their widths and cases are looked up in C.UTF-8.
#pragma once

#include <locale.h>

namespace kestrand::client {

/// C.UTF-8's LC_CTYPE, made once for the process (locale_t{} where the system has none). Use it
/// with the *_l functions, or with uselocale for the calling thread and one call only.
/// Thread-safe.
locale_t utf8_ctype();

}  // namespace kestrand::client
