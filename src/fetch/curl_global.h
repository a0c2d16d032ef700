// libcurl's process-wide set-up, held for the life of the process. curl_global_init is not
// thread-safe: main creates the one CurlGlobal before any other thread starts.
#pragma once

#include <expected>
#include <string>

namespace kestrand {

class CurlGlobal {
 public:
  /// Initialises libcurl (and through it OpenSSL). Error: libcurl's description.
  static std::expected<CurlGlobal, std::string> init();

  CurlGlobal(CurlGlobal&& other) noexcept : owns_(other.owns_) { other.owns_ = false; }
  CurlGlobal& operator=(CurlGlobal&&) = delete;
  CurlGlobal(const CurlGlobal&) = delete;
  ~CurlGlobal();

 private:
  CurlGlobal() = default;
  bool owns_ = true;
};

}  // namespace kestrand
