// SPDX-License-Identifier: GPL-3.0-or-later
// Which proxy, if any, one request hop goes through, chosen from the environment by this service's
// own order of variables (libcurl's differs). Pure: the environment is passed in.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrand {

/// Looks one environment variable up: nullopt when it is unset, its value (maybe empty) when set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// The real process environment (getenv). Reads it at each call, so a client sees changes.
EnvLookup process_environment();

/// The proxy URL for a request to `scheme`://`host` (host as in the URL, IPv6 in brackets or not),
/// or "" for a direct connection.
///   https: `HTTPS_PROXY`, or `https_proxy` when that is unset;
///   http:  `HTTP_PROXY` unless `REQUEST_METHOD` is set (a CGI request may set it), else
///   `http_proxy`; any other scheme: direct.
/// A set but empty variable means no proxy. A host that `NO_PROXY` (or `no_proxy` when that is
/// unset) names goes direct, see no_proxy_matches.
std::string choose_proxy(std::string_view scheme, std::string_view host, const EnvLookup& env);

/// Whether the comma- or blank-separated list `no_proxy` names `host`: "*" names every host; an
/// entry names the host itself and every host below it ("example.org" and ".example.org" both name
/// "a.example.org" and "example.org"). Letter case and IPv6 brackets are ignored.
bool no_proxy_matches(std::string_view no_proxy, std::string_view host);

}  // namespace kestrand
