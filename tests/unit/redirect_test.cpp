// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/redirect.h"

#include <gtest/gtest.h>

namespace kestrand {
namespace {

RequestUrl url(const char* text) {
  auto parsed = parse_request_url(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(RequestUrl{});
}

TEST(Redirect, OnlyTheFiveRedirectStatusesAreFollowed) {
  for (long status : {301, 302, 303, 307, 308}) EXPECT_TRUE(is_redirect_status(status)) << status;
  for (long status : {200, 204, 300, 304, 305, 306, 309, 399, 404}) {
    EXPECT_FALSE(is_redirect_status(status)) << status;
  }
}

TEST(Redirect, RequestUrlsAreAbsoluteHttpOrHttps) {
  EXPECT_EQ(url("HTTPS://Example.ORG/a").host, "example.org");
  EXPECT_EQ(url("http://[::1]:8080/a").host, "[::1]");
  EXPECT_FALSE(parse_request_url("ftp://example.org/a").has_value());
  EXPECT_FALSE(parse_request_url("/relative/only").has_value());
}

struct LocationCase {
  const char* from;
  const char* location;
  const char* target;  // nullptr: the redirect fails
};

const LocationCase kLocationCases[] = {
    {"https://a.org/dir/feed.json", "https://b.org/x", "https://b.org/x"},
    {"https://a.org/dir/feed.json", "/root", "https://a.org/root"},
    {"https://a.org/dir/feed.json", "other.json", "https://a.org/dir/other.json"},
    {"https://a.org/dir/feed.json", "../up?q=1", "https://a.org/up?q=1"},
    {"https://a.org/dir/feed.json", "//c.org/p", "https://c.org/p"},
    {"https://a.org/feed.json", "http://a.org/plain", "http://a.org/plain"},
    // Credentials in a location are not carried to the next request.
    {"https://a.org/feed.json", "https://u:p@b.org/x", "https://b.org/x"},
    // A location with no path names the request's own document.
    {"https://a.org/dir/feed.json?v=1", "", "https://a.org/dir/feed.json?v=1"},
    {"https://a.org/dir/feed.json?v=1", "#top", "https://a.org/dir/feed.json?v=1#top"},
    {"https://a.org/dir/feed.json#old", "#top", "https://a.org/dir/feed.json#top"},
    {"https://a.org/dir/feed.json?v=1", "?v=2", "https://a.org/dir/feed.json?v=2"},
    {"https://a.org/dir/feed.json?v=1", "?v=2#top", "https://a.org/dir/feed.json?v=2#top"},
    // The fragment of the URL we came from (a location "x#part" followed before) is not part of
    // the base: a query after it is a query, not more of the fragment.
    {"https://a.org/dir/feed.json#old", "?v=2", "https://a.org/dir/feed.json?v=2"},
    {"https://a.org/dir/feed.json?v=1#old", "?v=2", "https://a.org/dir/feed.json?v=2"},
    {"https://a.org/dir/feed.json#old", "", "https://a.org/dir/feed.json"},
    {"https://a.org/dir/feed.json#old", "other.json", "https://a.org/dir/other.json"},
    {"https://a.org/dir/feed.json", "ftp://a.org/file", nullptr},
    {"https://a.org/feed.json", "javascript:alert(1)", nullptr},
};

TEST(Redirect, LocationResolvesAgainstTheUrlWeCameFrom) {
  for (const LocationCase& c : kLocationCases) {
    auto target = resolve_location(url(c.from), c.location);
    if (c.target == nullptr) {
      EXPECT_FALSE(target.has_value()) << c.location;
    } else {
      ASSERT_TRUE(target.has_value()) << c.location << ": " << target.error();
      EXPECT_EQ(target->text, c.target) << c.location;
    }
  }
}

struct RefererCase {
  const char* from;
  const char* to;
  const char* referer;  // nullptr: no Referer
};

const RefererCase kRefererCases[] = {
    {"https://a.org/feed.json", "https://b.org/x", "https://a.org/feed.json"},
    {"https://user:secret@a.org/feed.json?v=2#part", "https://b.org/x",
     "https://a.org/feed.json?v=2"},
    {"https://user@a.org/feed.json", "https://b.org/x", "https://a.org/feed.json"},
    {"http://a.org/feed.json#top", "https://b.org/x", "http://a.org/feed.json"},
    {"http://a.org/feed.json", "http://b.org/x", "http://a.org/feed.json"},
    {"https://a.org/feed.json", "http://b.org/x", nullptr},
    {"https://a.org/feed.json", "http://a.org/feed.json", nullptr},
};

TEST(Redirect, RefererDropsCredentialsAndFragmentAndIsNeverSentToPlainHttpFromHttps) {
  for (const RefererCase& c : kRefererCases) {
    auto referer = referer_for(url(c.from), url(c.to));
    if (c.referer == nullptr) {
      EXPECT_FALSE(referer.has_value()) << c.from << " -> " << c.to;
    } else {
      EXPECT_EQ(referer, std::optional<std::string>(c.referer)) << c.from << " -> " << c.to;
    }
  }
}

}  // namespace
}  // namespace kestrand
