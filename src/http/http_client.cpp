// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/http_client.h"

#include <openssl/ssl.h>

#include <array>
#include <memory>
#include <new>

#include "http/proxy_choice.h"
#include "http/redirect.h"
#include "http/trust_store.h"

namespace kestrand {
namespace {

// State of one request hop, shared with libcurl's callbacks.
struct Transfer {
  CURL* handle = nullptr;
  const HttpClientOptions* options = nullptr;
  const std::function<BodySink(const ResponseHead&)>* on_head = nullptr;
  ResponseHead head;
  std::size_t head_bytes = 0;      // every header line of this hop, interim heads and trailers too
  bool through_tunnel = false;     // a proxy's answer to CONNECT may come first
  bool in_connect_answer = false;  // the lines are the proxy's answer to CONNECT
  bool head_done = false;          // the final head was seen and its body is being read
  bool gave_up = false;            // on_head chose give_up: the abort that follows is ours
  std::optional<std::string> redirect_location;  // the head was a redirect to follow
  std::optional<std::string>
      callback_failure;  // what stopped a callback (no exception may cross libcurl)
  BodySink sink;         // where the body goes; empty until the final head chose one
  std::size_t body_bytes = 0;
};

// Ends the transfer from inside a callback: libcurl aborts it and closes the connection.
std::size_t fail_transfer(Transfer& transfer, std::string description) {
  transfer.callback_failure = std::move(description);
  return 0;
}

bool is_blank_line(std::string_view line) {
  return line == "\r\n" || line == "\n";
}

// A line of the proxy's answer to CONNECT (its head counts against the head cap). Anything but a
// 2xx fails at the end of its head: its body, which libcurl would read and drop, is never read.
std::size_t take_connect_answer_line(Transfer& transfer, std::string_view line) {
  if (!is_blank_line(line)) return line.size();
  long code = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_HTTP_CONNECTCODE, &code);
  if (code >= 100 && code < 200) return line.size();
  if (code < 200 || code > 299)
    return fail_transfer(transfer,
                         "the proxy answered CONNECT with status " + std::to_string(code));
  transfer.in_connect_answer = false;
  return line.size();
}

std::size_t take_header_line(Transfer& transfer, char* data, std::size_t length) {
  transfer.head_bytes += length;
  if (transfer.head_bytes > transfer.options->max_head_bytes)
    return fail_transfer(transfer, "the response head is larger than " +
                                       std::to_string(transfer.options->max_head_bytes) + " bytes");
  std::string_view line(data, length);
  if (transfer.head_done) return length;  // trailers of a chunked body
  if (transfer.in_connect_answer) return take_connect_answer_line(transfer, line);
  if (line.starts_with("HTTP/")) {
    // libcurl has read the status line already; its code is the one that counts, however the
    // line is spaced. It has none for the proxy's answer to CONNECT (a reused tunnel has none).
    long code = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &code);
    if (code == 0 && transfer.through_tunnel && transfer.head.status == 0) {
      transfer.in_connect_answer = true;
      return length;
    }
    if (code < 100 || code > 999) return fail_transfer(transfer, "malformed status line");
    transfer.head.start(code);
    return length;
  }
  if (!is_blank_line(line)) {
    transfer.head.add_line(line);
    return length;
  }
  const long status = transfer.head.status;
  if (status == 0) return fail_transfer(transfer, "a response head without a status line");
  if (status >= 100 && status < 200) return length;  // an interim head; the real one follows
  if (transfer.head.has_conflicting_length())
    return fail_transfer(transfer, "malformed response: conflicting Content-Length fields");
  if (is_redirect_status(status)) {
    if (auto location = transfer.head.field("location")) {
      transfer.redirect_location = std::string(*location);
      return 0;  // leave its body unread
    }
  }
  transfer.sink = (*transfer.on_head)(transfer.head);
  if (!transfer.sink) {
    transfer.gave_up = true;
    return 0;
  }
  transfer.head_done = true;
  const auto announced = transfer.head.announced_length();
  if (announced && *announced > transfer.options->max_body_bytes)
    return fail_transfer(transfer, "the announced body is larger than " +
                                       std::to_string(transfer.options->max_body_bytes) + " bytes");
  return length;
}

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  try {
    return take_header_line(transfer, data, size * count);
  } catch (const std::exception& error) {
    transfer.callback_failure = error.what();
    return 0;
  }
}

std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (length > transfer.options->max_body_bytes - transfer.body_bytes)
    return fail_transfer(transfer, "the body is larger than " +
                                       std::to_string(transfer.options->max_body_bytes) + " bytes");
  transfer.body_bytes += length;
  try {
    transfer.sink(std::string_view(data, length));
  } catch (const std::exception& error) {
    return fail_transfer(transfer, error.what());
  }
  return length;
}

// Makes the process's trust store the connection's: OpenSSL's default store, which honours
// SSL_CERT_FILE and SSL_CERT_DIR (libcurl alone ignores them), loaded once for every connection.
CURLcode use_trust_store(CURL*, void* ssl_ctx, void*) {
  return use_process_trust_store(static_cast<SSL_CTX*>(ssl_ctx)) ? CURLE_OK
                                                                 : CURLE_SSL_CACERT_BADFILE;
}

// Removes the user name and password of `proxy` from a description, should libcurl name them.
std::string without_credentials(std::string description, const std::string& proxy) {
  std::size_t at = proxy.rfind('@');
  if (at == std::string::npos) return description;
  std::size_t start = proxy.find("://");
  start = (start == std::string::npos) ? 0 : start + 3;
  const std::string userinfo = proxy.substr(start, at - start);
  std::array<std::string, 2> secrets = {userinfo, userinfo.substr(0, userinfo.find(':'))};
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t pos; (pos = description.find(secret)) != std::string::npos;) {
      description.replace(pos, secret.size(), "***");
    }
  }
  return description;
}

template <class Value>
bool set(CURL* handle, CURLoption option, Value value, std::string& failure) {
  CURLcode code = curl_easy_setopt(handle, option, value);
  if (code == CURLE_OK) return true;
  failure = curl_easy_strerror(code);
  return false;
}

}  // namespace

std::expected<void, std::string> init_http_library() {
  CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(code)));
  return {};
}

void HttpClient::EasyDeleter::operator()(CURL* handle) const {
  curl_easy_cleanup(handle);
}

std::expected<HttpClient, std::string> HttpClient::create(HttpClientOptions options) {
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return std::unexpected("could not create the HTTP client");
  CURL* h = handle.get();
  std::string failure;
  const bool ok =
      set(h, CURLOPT_NOSIGNAL, 1L, failure) &&
      set(h, CURLOPT_PROTOCOLS_STR, "http,https", failure) &&
      set(h, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}, failure) &&
      set(h, CURLOPT_SSL_ENABLE_ALPN, 0L, failure) &&
      set(h, CURLOPT_USERAGENT, options.user_agent.c_str(), failure) &&
      set(h, CURLOPT_HTTPGET, 1L, failure) && set(h, CURLOPT_FOLLOWLOCATION, 0L, failure) &&
      set(h, CURLOPT_HTTP_CONTENT_DECODING, 0L, failure) &&
      set(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 0L, failure) &&
      set(h, CURLOPT_CAINFO, static_cast<char*>(nullptr), failure) &&
      set(h, CURLOPT_CAPATH, static_cast<char*>(nullptr), failure) &&
      set(h, CURLOPT_PROXY_CAINFO, static_cast<char*>(nullptr), failure) &&
      set(h, CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr), failure) &&
      set(h, CURLOPT_SSL_CTX_FUNCTION, &use_trust_store, failure) &&
      // libcurl would put the first connection's store back on every later one: the process's
      // store is the one cache, and it follows the files.
      set(h, CURLOPT_CA_CACHE_TIMEOUT, 0L, failure) &&
      set(h, CURLOPT_SSL_VERIFYPEER, 1L, failure) && set(h, CURLOPT_SSL_VERIFYHOST, 2L, failure) &&
      set(h, CURLOPT_MAXAGE_CONN, 90L, failure) &&
      set(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()), failure) &&
      set(h, CURLOPT_LOW_SPEED_LIMIT, 1L, failure) &&
      set(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()), failure) &&
      set(h, CURLOPT_HEADERFUNCTION, &on_header_line, failure) &&
      set(h, CURLOPT_WRITEFUNCTION, &on_body_bytes, failure);
  if (!ok) return std::unexpected(failure);
  if (auto url = parse_request_url(options.url); !url) return std::unexpected(url.error());
  return HttpClient(std::move(handle), std::move(options));
}

std::expected<HttpResponse, std::string> HttpClient::get(
    const std::function<BodySink(const ResponseHead&)>& on_head) {
  CURL* h = handle_.get();
  auto url = parse_request_url(options_.url);
  if (!url) return std::unexpected(url.error());
  std::optional<std::string> referer;
  const auto deadline = std::chrono::steady_clock::now() + options_.download_deadline;
  for (int redirects = 0;; ++redirects) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero())
      return std::unexpected("the download took longer than " +
                             std::to_string(options_.download_deadline.count()) + " ms");
    const EnvLookup environment = process_environment();
    const std::string proxy = choose_proxy(url->scheme, url->host, environment);
    std::array<char, CURL_ERROR_SIZE> error_text{};
    Transfer transfer;
    transfer.handle = h;
    transfer.through_tunnel = !proxy.empty() && url->scheme == "https";
    transfer.options = &options_;
    transfer.on_head = &on_head;
    curl_easy_setopt(h, CURLOPT_URL, url->text.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");  // the choice above already applied NO_PROXY
    curl_easy_setopt(h, CURLOPT_REFERER, referer ? referer->c_str() : nullptr);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text.data());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    const CURLcode code = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);

    if (transfer.callback_failure) return std::unexpected(*transfer.callback_failure);
    if (transfer.redirect_location) {
      if (redirects == kMaxRedirects) {
        return std::unexpected("more than " + std::to_string(kMaxRedirects) + " redirects");
      }
      auto next = resolve_location(*url, *transfer.redirect_location);
      if (!next) return std::unexpected(next.error());
      referer = referer_for(*url, *next);
      url = std::move(next);
      continue;
    }
    if (transfer.gave_up) return HttpResponse{std::move(transfer.head), false};
    if (code != CURLE_OK) {
      std::string description = curl_easy_strerror(code);
      if (error_text[0] != '\0') description += std::string(": ") + error_text.data();
      return std::unexpected(without_credentials(std::move(description), proxy));
    }
    if (!transfer.head_done) return std::unexpected("the response had no head");
    return HttpResponse{std::move(transfer.head), true};
  }
}

TransferTimes HttpClient::last_times() const {
  const auto time = [&](CURLINFO info) {
    curl_off_t value = 0;
    curl_easy_getinfo(handle_.get(), info, &value);
    return std::chrono::microseconds(value);
  };
  return {time(CURLINFO_CONNECT_TIME_T), time(CURLINFO_APPCONNECT_TIME_T),
          time(CURLINFO_STARTTRANSFER_TIME_T), time(CURLINFO_TOTAL_TIME_T)};
}

}  // namespace kestrand
