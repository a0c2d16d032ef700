// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/messages.h"

#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <clocale>
#include <string>
#include <vector>

namespace kestrand::client {
namespace {

// Finds the folder of the catalogues, binds the library's domain and the front end's to it, then
// looks texts up through gettext and puts values into them. set_up_messages has to come before the
// translations: until setlocale runs the process is in the C locale, where gettext hands texts
// back untranslated.
bool is_folder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The catalogues beside the running binary, when that folder exists: at the install layout's
// relative place (`cmake --install --prefix` may choose another prefix than the build's), else
// at the build tree's (a binary run where it was built); else the configured prefix's.
std::string locale_folder() {
  std::vector<char> path(4096);
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  // readlink writes no terminating zero and cuts a long path silently, so a result that fills all
  // 4096 bytes may be incomplete and is passed over for the configured prefix.
  if (n > 0 && static_cast<std::size_t>(n) < path.size()) {
    std::string binary(path.data(), static_cast<std::size_t>(n));
    const std::size_t slash = binary.rfind('/');
    if (slash != std::string::npos) {
      const std::string folder = binary.substr(0, slash + 1);
      for (const char* relative :
           {KESTRAND_LOCALEDIR_FROM_BINDIR, KESTRAND_BUILD_LOCALEDIR_FROM_BINARY}) {
        if (const std::string beside = folder + relative; is_folder(beside)) return beside;
      }
    }
  }
  return KESTRAND_LOCALEDIR;
}

void bind_catalogues(const char* domain, const std::string& folder) {
  bindtextdomain(domain, folder.c_str());
  bind_textdomain_codeset(domain, "UTF-8");
}

}  // namespace

void set_up_messages(const char* domain) {
  std::setlocale(LC_ALL, "");
  const std::string folder = locale_folder();
  bind_catalogues(kClientDomain, folder);
  bind_catalogues(domain, folder);
  textdomain(domain);
}

std::string translation(const char* domain, const char* text) {
  return dgettext(domain, text);
}

std::string translation(const char* domain, const char* singular, const char* plural,
                        std::uint64_t n) {
  return dngettext(domain, singular, plural, static_cast<unsigned long>(n));
}

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const std::size_t close = pattern[i] == '{' ? pattern.find('}', i) : std::string_view::npos;
    // A distance of 2 allows exactly one digit between the braces: {1} to {9} are places for
    // values, while {12} is copied as text.
    if (close != std::string_view::npos && close - i == 2 && pattern[i + 1] >= '1' &&
        pattern[i + 1] <= '9') {
      const std::size_t index = static_cast<std::size_t>(pattern[i + 1] - '1');
      // With two values, {3} has none to take, so it is copied character by character.
      if (index < values.size()) {
        out += values.begin()[index];
        // The loop's own increment then steps past the brace. Values go straight to the output and
        // are not scanned, so a value that holds "{2}" stays as it is.
        i = close;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

}  // namespace kestrand::client
