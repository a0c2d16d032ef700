// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/proxy_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kestrand {
namespace {

using Environment = std::map<std::string, std::string, std::less<>>;

// The returned function keeps a reference, so the map must outlive it; the test passes maps from a
// table with static lifetime. The transparent std::less<> lets find take the string_view without
// building a string.
EnvLookup lookup_in(const Environment& environment) {
  return [&environment](std::string_view name) -> std::optional<std::string> {
    auto found = environment.find(name);
    // Unset and empty must stay apart. Several rows below depend on an empty variable hiding its
    // lowercase twin, while an unset one gives way to it.
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
}

// One request and the proxy expected for it; the environment holds every variable the choice can
// see, so nothing leaks in from the machine running the test.
struct ProxyCase {
  const char* behaviour;
  Environment environment;
  const char* scheme;
  const char* host;
  const char* proxy;  // "" = direct
};

const char* const kHost = "presidentielle2022.conseil-constitutionnel.fr";

// The uppercase name is looked up first and settles the matter if it is set, even to nothing. So
// HTTPS_PROXY="" goes direct although https_proxy names a proxy, and NO_PROXY="" excludes nothing
// although no_proxy is "*". REQUEST_METHOD marks a CGI process, where a request's Proxy header
// arrives as HTTP_PROXY; the uppercase name is then passed over for http and only http_proxy
// counts.
const ProxyCase kProxyCases[] = {
    {"no variables go direct", {}, "https", kHost, ""},
    {"https takes HTTPS_PROXY",
     {{"HTTPS_PROXY", "http://upper:1"}},
     "https",
     kHost,
     "http://upper:1"},
    {"https takes https_proxy when HTTPS_PROXY is unset",
     {{"https_proxy", "http://lower:2"}},
     "https",
     kHost,
     "http://lower:2"},
    {"HTTPS_PROXY comes before https_proxy",
     {{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:2"}},
     "https",
     kHost,
     "http://upper:1"},
    {"an empty HTTPS_PROXY means no proxy, not https_proxy",
     {{"HTTPS_PROXY", ""}, {"https_proxy", "http://lower:2"}},
     "https",
     kHost,
     ""},
    {"https ignores the http variables and ALL_PROXY",
     {{"HTTP_PROXY", "http://h:1"}, {"http_proxy", "http://h:2"}, {"ALL_PROXY", "http://a:3"}},
     "https",
     kHost,
     ""},
    {"http takes HTTP_PROXY",
     {{"HTTP_PROXY", "http://upper:1"}, {"http_proxy", "http://lower:2"}},
     "http",
     kHost,
     "http://upper:1"},
    {"http takes http_proxy when HTTP_PROXY is unset",
     {{"http_proxy", "http://lower:2"}},
     "http",
     kHost,
     "http://lower:2"},
    {"REQUEST_METHOD makes http ignore HTTP_PROXY",
     {{"REQUEST_METHOD", "GET"},
      {"HTTP_PROXY", "http://upper:1"},
      {"http_proxy", "http://lower:2"}},
     "http",
     kHost,
     "http://lower:2"},
    {"REQUEST_METHOD leaves https alone",
     {{"REQUEST_METHOD", "GET"}, {"HTTPS_PROXY", "http://u:1"}},
     "https",
     kHost,
     "http://u:1"},
    {"an empty HTTP_PROXY means no proxy",
     {{"HTTP_PROXY", ""}, {"http_proxy", "http://lower:2"}},
     "http",
     kHost,
     ""},
    {"http ignores the https variables", {{"HTTPS_PROXY", "http://u:1"}}, "http", kHost, ""},
    {"NO_PROXY naming the host goes direct",
     {{"HTTPS_PROXY", "http://u:1"}, {"NO_PROXY", kHost}},
     "https",
     kHost,
     ""},
    {"no_proxy is read when NO_PROXY is unset",
     {{"HTTPS_PROXY", "http://u:1"}, {"no_proxy", "conseil-constitutionnel.fr"}},
     "https",
     kHost,
     ""},
    {"NO_PROXY comes before no_proxy",
     {{"HTTPS_PROXY", "http://u:1"}, {"NO_PROXY", "other.org"}, {"no_proxy", kHost}},
     "https",
     kHost,
     "http://u:1"},
    {"an empty NO_PROXY excludes nothing and hides no_proxy",
     {{"HTTPS_PROXY", "http://u:1"}, {"NO_PROXY", ""}, {"no_proxy", "*"}},
     "https",
     kHost,
     "http://u:1"},
    {"NO_PROXY for another host keeps the proxy",
     {{"HTTPS_PROXY", "http://u:1"}, {"NO_PROXY", "localhost,127.0.0.1"}},
     "https",
     kHost,
     "http://u:1"},
    {"other schemes go direct",
     {{"HTTPS_PROXY", "http://u:1"}, {"HTTP_PROXY", "http://u:2"}},
     "ftp",
     kHost,
     ""},
};

TEST(ProxyChoice, FollowsTheVariableOrderPerScheme) {
  for (const ProxyCase& c : kProxyCases) {
    EXPECT_EQ(choose_proxy(c.scheme, c.host, lookup_in(c.environment)), c.proxy) << c.behaviour;
  }
}

struct NoProxyCase {
  const char* list;
  const char* host;
  bool matches;
};

const NoProxyCase kNoProxyCases[] = {
    {"*", "anything.example", true},
    {"example.org", "example.org", true},
    {"example.org", "a.b.example.org", true},
    {".example.org", "example.org", true},
    {".example.org", "a.example.org", true},
    {"example.org", "badexample.org", false},
    {"a.example.org", "example.org", false},
    {"EXAMPLE.org", "example.ORG", true},
    {"one.org, example.org ,two.org", "example.org", true},
    {"one.org two.org", "two.org", true},
    {"one.org,,two.org", "three.org", false},
    {"", "example.org", false},
    {"127.0.0.1", "127.0.0.1", true},
    {"127.0.0.1", "127.0.0.10", false},
    {"::1", "[::1]", true},
    {"[::1]", "[::1]", true},
    {"example.org", "example.org.", true},
    {"*.example.org", "a.example.org", false},  // only a lone "*" is a wildcard
};

TEST(ProxyChoice, NoProxyNamesHostsAndTheirSubdomains) {
  for (const NoProxyCase& c : kNoProxyCases) {
    // The quotes keep an empty list visible in the failure message.
    EXPECT_EQ(no_proxy_matches(c.list, c.host), c.matches)
        << "list '" << c.list << "' host '" << c.host << "'";
  }
}

}  // namespace
}  // namespace kestrand
