// SPDX-License-Identifier: GPL-3.0-or-later
// How the HTTP client follows redirects: which responses redirect, how many are followed, where
// they lead and which Referer goes with them. Pure functions over absolute http(s) URLs.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kestrand {

/// At most this many redirects are followed in one exchange; the next redirect response fails it.
inline constexpr int kMaxRedirects = 9;

/// 301, 302, 303, 307 and 308 redirect (when they carry a `location`); every other status is final.
bool is_redirect_status(long status);

/// An absolute http or https URL in libcurl's normalised form, with its scheme and host
/// (lower case; an IPv6 host keeps its brackets).
struct RequestUrl {
  std::string text;
  std::string scheme;
  std::string host;
};

/// Parses an absolute URL. Error: a description, when it does not parse or is not http(s).
std::expected<RequestUrl, std::string> parse_request_url(std::string_view url);

/// The target of a redirect from `from` whose `location` field is `location` (absolute or
/// relative). Error: a description, when it does not resolve to an http(s) URL.
std::expected<RequestUrl, std::string> resolve_location(const RequestUrl& from,
                                                        std::string_view location);

/// The Referer sent when following a redirect from `from` to `to`: `from` without user name,
/// password and fragment; none when the redirect leads from https to http.
std::optional<std::string> referer_for(const RequestUrl& from, const RequestUrl& to);

}  // namespace kestrand
