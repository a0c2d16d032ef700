// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/redirect.h"

#include <curl/curl.h>

#include <memory>

namespace kestrand {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

std::optional<std::string> get_part(const UrlHandle& url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url.get(), part, &raw, 0) != CURLUE_OK) return std::nullopt;
  std::unique_ptr<char, CurlStringDeleter> owned(raw);
  return std::string(raw);
}

std::expected<RequestUrl, std::string> describe(const UrlHandle& url) {
  auto text = get_part(url, CURLUPART_URL);
  auto scheme = get_part(url, CURLUPART_SCHEME);
  auto host = get_part(url, CURLUPART_HOST);
  if (!text || !scheme || !host) return std::unexpected("URL has no scheme or host");
  if (*scheme != "http" && *scheme != "https") {
    return std::unexpected("URL scheme '" + *scheme + "' is not http or https");
  }
  for (char& c : *host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return RequestUrl{std::move(*text), std::move(*scheme), std::move(*host)};
}

std::expected<UrlHandle, std::string> handle_for(std::string_view url) {
  UrlHandle handle(curl_url());
  if (!handle) return std::unexpected("out of memory");
  CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0);
  if (code != CURLUE_OK) return std::unexpected(std::string(curl_url_strerror(code)));
  return handle;
}

}  // namespace

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::expected<RequestUrl, std::string> parse_request_url(std::string_view url) {
  auto handle = handle_for(url);
  if (!handle) return std::unexpected(handle.error());
  return describe(*handle);
}

std::expected<RequestUrl, std::string> resolve_location(const RequestUrl& from,
                                                        std::string_view location) {
  auto handle = handle_for(from.text);
  if (!handle) return std::unexpected(handle.error());
  // The base has no fragment (RFC 3986, 5.1): libcurl would append a query-only reference to
  // it ("x#part" and "?q" gave "x#part?q", a request for x). Setting a URL on a handle that holds
  // one resolves it relative to that one, except a reference without a path: libcurl takes "" and
  // "#top" to the parent folder, where RFC 3986 (5.2.2) keeps the document and replaces only what
  // the reference names.
  curl_url_set(handle->get(), CURLUPART_FRAGMENT, nullptr, 0);
  const std::string reference(location);
  CURLUcode code = CURLUE_OK;
  if (reference.starts_with('#'))
    code = curl_url_set(handle->get(), CURLUPART_FRAGMENT, reference.c_str() + 1, 0);
  else if (!reference.empty())
    code = curl_url_set(handle->get(), CURLUPART_URL, reference.c_str(), 0);
  if (code != CURLUE_OK) {
    return std::unexpected("bad redirect location: " + std::string(curl_url_strerror(code)));
  }
  // Credentials in a location would become an Authorization field: the request carries none.
  for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS})
    curl_url_set(handle->get(), part, nullptr, 0);
  return describe(*handle);
}

std::optional<std::string> referer_for(const RequestUrl& from, const RequestUrl& to) {
  if (from.scheme == "https" && to.scheme == "http") return std::nullopt;
  auto handle = handle_for(from.text);
  if (!handle) return std::nullopt;
  for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_FRAGMENT}) {
    curl_url_set(handle->get(), part, nullptr, 0);
  }
  return get_part(*handle, CURLUPART_URL);
}

}  // namespace kestrand
