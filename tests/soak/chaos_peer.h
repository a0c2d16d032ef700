// SPDX-License-Identifier: GPL-3.0-or-later
// The chaos soak's server as the soak sees it: chaos_peer.py (the feed's host behind a CONNECT
// proxy, with a throwaway CA) in a process of its own, started with an explicit environment and
// told each cycle's plan through a pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "soak/chaos_plan.h"

namespace kestrand::soak {

class ChaosPeer {
 public:
  /// Starts /usr/bin/python3 `script` `work_dir` and waits until its proxy listens. Throws when it
  /// does not start.
  ChaosPeer(const std::filesystem::path& script, const std::filesystem::path& work_dir);
  /// Closes its input, so that it ends, and waits for it; kills it (by its PID) if it lingers.
  ~ChaosPeer();
  ChaosPeer(const ChaosPeer&) = delete;
  ChaosPeer& operator=(const ChaosPeer&) = delete;

  /// The proxy's URL for HTTPS_PROXY, and the CA certificate file for SSL_CERT_FILE.
  const std::string& proxy_url() const { return proxy_url_; }
  const std::string& ca_file() const { return ca_file_; }

  /// Puts `plan` in force and returns once the peer says so. Throws when the peer is gone.
  void enforce(const Plan& plan);

  /// The connections the server accepted before the last plan came into force.
  std::uint64_t connections() const { return connections_; }

  /// Ends the peer at once. For the soak's watchdog; safe from another thread.
  void kill_now();

 private:
  std::string read_line(std::chrono::seconds timeout);
  void end();

  pid_t pid_ = -1;
  int to_peer_ = -1;
  int from_peer_ = -1;
  std::string pending_;  // bytes read past the last line
  std::string proxy_url_;
  std::string ca_file_;
  std::uint64_t connections_ = 0;
};

}  // namespace kestrand::soak
