/*
 * Sets up gettext for the window and looks up its texts, singular or plural, in the window's own
 * domain, kDomain.
 */
#include "gtk/messages.h"

#include <libintl.h>

namespace kestrand::gtk {

void set_up_messages() {
  client::set_up_messages();
  client::bind_catalogues(kDomain);
  textdomain(kDomain);
}

std::string tr(const char* text) {
  return dgettext(kDomain, text);
}

std::string ntr(const char* singular, const char* plural, std::uint64_t n) {
  return dngettext(kDomain, singular, plural, static_cast<unsigned long>(n));
}

}  // namespace kestrand::gtk
