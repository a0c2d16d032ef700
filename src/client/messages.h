// The words of the clients' library that people read, through gettext in a domain of their own
// ("kestrand-client", whatever domain the front end's own words are in), the binding of every
// front end's catalogues, and the one way to fill values into a text. What scripts read (the
// piped table, --json) never passes through here.
//
// A front end calls set_up_messages() first in main, then bind_catalogues() for its own domain
// (kestrandctl's is "kestrandctl"), whose texts it translates with dgettext of that domain.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kestrand::client {

/// The domain of the texts of this library.
inline constexpr const char* kClientDomain = "kestrand-client";

/// Binds the catalogues of `domain`: those installed beside the running binary (the locale
/// folder at the same place relative to it as at install time), else those of the build tree
/// that the binary was built in (share/locale beside it), else those of the install prefix. Its
/// translations come out in UTF-8 whatever the locale's charset, as the names of the feed do.
void bind_catalogues(const char* domain);

/// Sets the process's locale from the environment (LANG, LC_ALL, LC_MESSAGES, LC_COLLATE,
/// LC_NUMERIC...) and binds this library's catalogues. Call once, first in main.
void set_up_messages();

/// The translation of `text`, a text of this library, in the user's language (`text` itself
/// without one). Marked for xgettext.
std::string tr(const char* text);

/// The translation of `singular` or `plural`, the form that `n` needs in the user's language.
std::string ntr(const char* singular, const char* plural, std::uint64_t n);

/// Marks `text` for xgettext where it cannot be translated yet (a table of constants): tr() it
/// where it is used.
constexpr const char* noop(const char* text) {
  return text;
}

/// `pattern` with "{1}", "{2}"... replaced by the values given, so that a translation may put
/// them in another order. Anything else is copied as it is.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace kestrand::client
