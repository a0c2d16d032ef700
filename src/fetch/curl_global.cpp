/*
 * Ties libcurl's global set-up to one owning object, so that moved-from instances are destroyed
 * without undoing it early.
 */
#include "fetch/curl_global.h"

#include <curl/curl.h>

namespace kestrand {

std::expected<CurlGlobal, std::string> CurlGlobal::init() {
  CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(code)));
  return CurlGlobal();
}

CurlGlobal::~CurlGlobal() {
  if (owns_) curl_global_cleanup();
}

}  // namespace kestrand
