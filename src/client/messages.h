// SPDX-License-Identifier: GPL-3.0-or-later
// The words people read, through gettext: those of the clients' library in a domain of their own
// ("kestrand-client", whatever domain the front end's own words are in), the one way to find and
// bind every domain's catalogues and to translate in a domain, and the one way to fill values
// into a text. What scripts read (the piped table, --json) never passes through here.
//
// A front end calls set_up_messages() with its own domain first in main (kestrandctl's is
// "kestrandctl"), and translates its texts with its own tr and ntr: translation() in that
// domain, so that xgettext finds each domain's texts by the same marks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kestrand::client {

/// The domain of the texts of this library.
inline constexpr const char* kClientDomain = "kestrand-client";

/// Sets the process's locale from the environment (LANG, LC_ALL, LC_MESSAGES, LC_COLLATE,
/// LC_NUMERIC...), binds the catalogues of this library and those of the front end's `domain`,
/// and makes `domain` the process's own. A domain's catalogues are those installed beside the
/// running binary (the locale folder at the same place relative to it as at install time), else
/// those of the build tree that the binary was built in (share/locale beside it), else those of
/// the install prefix; their translations come out in UTF-8 whatever the locale's charset, as
/// the names of the feed do. Call once, first in main.
void set_up_messages(const char* domain);

/// The translation of `text` in the user's language by the catalogues of `domain` (`text`
/// itself without one).
std::string translation(const char* domain, const char* text);

/// The translation of `singular` or `plural` by the catalogues of `domain`, the form that `n`
/// needs in the user's language.
std::string translation(const char* domain, const char* singular, const char* plural,
                        std::uint64_t n);

/// The translation of `text`, a text of this library. Marked for xgettext.
inline std::string tr(const char* text) {
  return translation(kClientDomain, text);
}

/// The translation of `singular` or `plural`, texts of this library.
inline std::string ntr(const char* singular, const char* plural, std::uint64_t n) {
  return translation(kClientDomain, singular, plural, n);
}

/// Marks `text` for xgettext where it cannot be translated yet (a table of constants): tr() it
/// where it is used.
constexpr const char* noop(const char* text) {
  return text;
}

/// `pattern` with "{1}", "{2}"... replaced by the values given, so that a translation may put
/// them in another order. Anything else is copied as it is.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace kestrand::client
