// SPDX-License-Identifier: GPL-3.0-or-later
// The feed the service follows, as the outside sees it: the address it is downloaded from and
// the User-Agent it is asked with (the HTTP client's settings for it), and the line the service
// writes each time it accepts one. Built-in: the service has no configuration.
#pragma once

#include <string_view>

#include "http/http_client.h"

namespace kestrand {

/// The final list of sponsorships of the 2022 presidential election, as the Constitutional
/// Council published it.
inline constexpr std::string_view kFeedUrl =
    "https://presidentielle2022.conseil-constitutionnel.fr/telechargement/parrainagestotal.json";
/// What the service says it is: a browser, as the publication server expects.
inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/87.0.4280.88 Safari/537.36";

/// The line the service writes on standard output for each feed it accepts, flushed at once: what
/// the front ends look for in its journal.
inline constexpr std::string_view kUpdatedLine = "Updated !";

/// The HTTP client's settings for the feed: its address and the User-Agent, and the client's
/// defaults for the rest (tests change those).
inline HttpClientOptions feed_client_options() {
  HttpClientOptions options;
  options.url = kFeedUrl;
  options.user_agent = kUserAgent;
  return options;
}

}  // namespace kestrand
