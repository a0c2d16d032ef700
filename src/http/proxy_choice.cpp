// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/proxy_choice.h"

#include <algorithm>
#include <cstdlib>

namespace kestrand {
namespace {

// Decides between a proxy and a direct connection for one request. choose_proxy picks the proxy
// variable by scheme, then lets the no-proxy list overrule it; no_proxy_matches splits that list
// and names_host compares each entry with the host.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view strip_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

bool names_host(std::string_view entry, std::string_view host) {
  entry = strip_brackets(entry);
  while (entry.starts_with('.')) entry.remove_prefix(1);
  while (entry.ends_with('.')) entry.remove_suffix(1);
  // An entry made only of dots, or the empty one between a comma and a blank, names nothing.
  if (entry.empty()) return false;
  if (equal_ignoring_case(entry, host)) return true;
  // The dot before the suffix keeps matches on label boundaries: example.org names a.example.org
  // but not badexample.org. The size test comes first, so the index cannot wrap.
  return host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
         equal_ignoring_case(host.substr(host.size() - entry.size()), entry);
}

}  // namespace

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

bool no_proxy_matches(std::string_view no_proxy, std::string_view host) {
  host = strip_brackets(host);
  while (host.ends_with('.')) host.remove_suffix(1);
  constexpr std::string_view kSeparators = ", \t";
  std::size_t start = 0;
  while (start < no_proxy.size()) {
    std::size_t end = no_proxy.find_first_of(kSeparators, start);
    if (end == std::string_view::npos) end = no_proxy.size();
    std::string_view entry = no_proxy.substr(start, end - start);
    if (entry == "*" || names_host(entry, host)) return true;
    start = end + 1;
  }
  return false;
}

std::string choose_proxy(std::string_view scheme, std::string_view host, const EnvLookup& env) {
  std::optional<std::string> proxy;
  if (equal_ignoring_case(scheme, "https")) {
    proxy = env("HTTPS_PROXY");
    // The fallback is for an unset variable only: an empty HTTPS_PROXY hides https_proxy and leads
    // to a direct connection.
    if (!proxy) proxy = env("https_proxy");
  } else if (equal_ignoring_case(scheme, "http")) {
    if (!env("REQUEST_METHOD")) proxy = env("HTTP_PROXY");
    if (!proxy) proxy = env("http_proxy");
  }
  if (!proxy || proxy->empty()) return "";
  std::optional<std::string> no_proxy = env("NO_PROXY");
  // Likewise, an empty NO_PROXY hides no_proxy, so no host is exempt.
  if (!no_proxy) no_proxy = env("no_proxy");
  if (no_proxy && no_proxy_matches(*no_proxy, host)) return "";
  return *proxy;
}

}  // namespace kestrand
