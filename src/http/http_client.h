// SPDX-License-Identifier: GPL-3.0-or-later
// The process's one HTTP/1.1 client: a single libcurl easy handle, kept for the process's life, set
// so that the server sees exactly a GET with Host, User-Agent and Accept over TLS checked against
// OpenSSL's default store, and the body handed on as it arrives. It chooses the proxy of every hop
// and follows redirects by our rules.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "http/response_head.h"

namespace kestrand {

/// Sets up libcurl (and through it OpenSSL) for the process's life; nothing undoes it. Not
/// thread-safe: main calls it once, before any other thread starts. Error: libcurl's description.
std::expected<void, std::string> init_http_library();

/// The largest body read: the final feed of 2022 is 3.5 MB, so this is far above any real one.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;
/// The largest head read, per request: its status lines, interim heads, fields and trailers, and
/// the proxy's answer to CONNECT.
inline constexpr std::size_t kMaxHeadBytes = std::size_t{64} << 10;
/// The longest a whole call may take, redirects included: the final feed of 2022 (3.5 MB) comes
/// in seconds on any working link, and in under 5 minutes at 100 kbit/s.
inline constexpr std::chrono::seconds kDownloadDeadline{600};

/// The client's settings: what it asks for and as whom (the feed's, fetch/feed_source.h), and
/// its limits. The service always uses the default limits; tests build clients with another URL,
/// short limits or small caps.
struct HttpClientOptions {
  std::string url;
  std::string user_agent;
  std::chrono::seconds connect_timeout{30};  // to have the connection (and TLS) up
  std::chrono::seconds stall_timeout{60};    // with no byte received, once connected
  std::chrono::milliseconds download_deadline = kDownloadDeadline;  // the whole call
  std::size_t max_body_bytes = kMaxBodyBytes;
  std::size_t max_head_bytes = kMaxHeadBytes;
};

/// Where the body of the final response goes: each piece as it arrives, in order, on the thread
/// that called get. It may throw (std::bad_alloc): the call then fails with the exception's text.
using BodySink = std::function<void(std::string_view piece)>;

struct HttpResponse {
  ResponseHead head;
  bool body_read = false;  // false: the caller gave the response up at its head
};

/// When the phases of the last request hop ended, from its start (as libcurl measures them).
struct TransferTimes {
  std::chrono::microseconds connected{};   // the TCP connection is up (to the proxy, if any)
  std::chrono::microseconds secured{};     // the tunnel and the TLS handshake are done
  std::chrono::microseconds first_byte{};  // the first byte of the response came
  std::chrono::microseconds done{};        // the last byte came
};

class HttpClient {
 public:
  /// A client with these settings. Error: libcurl's description of what could not be set up.
  static std::expected<HttpClient, std::string> create(HttpClientOptions options);

  /// Blocking; one call at a time, on any one thread. GETs the client's URL, following up to
  /// kMaxRedirects redirects (their bodies are not read), with each hop's proxy chosen from the
  /// environment by choose_proxy. `on_head` sees the final head (not 1xx, not a followed
  /// redirect) and returns the sink that its body goes to as it arrives, or an empty sink to give
  /// the response up at once. A head or a body larger than its cap (HttpClientOptions) is not read
  /// further: the call fails and the connection is closed; so is a proxy's answer to CONNECT other
  /// than 2xx, at the end of its head. A call that outlives the download deadline fails wherever
  /// it is. The status comes from libcurl's reading of the status line. The server's certificate
  /// is checked against the process's trust store (http/trust_store.h).
  /// Error: a description of the failure (connection, TLS, proxy, redirect limit, malformed
  /// response, a cap reached, a body that broke off, a stall, the deadline, a sink that threw); it
  /// never carries proxy credentials. The sink may have had some of the body by then.
  std::expected<HttpResponse, std::string> get(
      const std::function<BodySink(const ResponseHead&)>& on_head);

  /// The phases of the last hop of the last call (benchmarks).
  TransferTimes last_times() const;

 private:
  struct EasyDeleter {
    void operator()(CURL* handle) const;
  };
  HttpClient(std::unique_ptr<CURL, EasyDeleter> handle, HttpClientOptions options)
      : handle_(std::move(handle)), options_(std::move(options)) {}

  std::unique_ptr<CURL, EasyDeleter> handle_;
  HttpClientOptions options_;
};

}  // namespace kestrand
