// SPDX-License-Identifier: GPL-3.0-or-later
// Test peers for the bus: a private dbus-daemon on a socket in a fresh directory, a running
// worker io_context, plain sd-bus client connections, and the service's bus side on top of them.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <memory>
#include <mutex>
#include <optional>

#include "bus/bus_address.h"
#include "bus/bus_connection.h"
#include "bus/bus_handles.h"
#include "counts/shared_counts.h"
#include "feed_fixture.h"
#include "main/fatal_stop.h"

namespace kestrand::test {

/// A dbus-daemon of our own, listening on DIR/bus. Ended (by its PID) when the object goes.
class PrivateBus {
 public:
  /// `directory_name`: the last component of the directory the socket lives in.
  explicit PrivateBus(std::string directory_name = "bus") {
    char pattern[] = "/tmp/kestrand-bus-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    directory_ = root_ / directory_name;
    std::filesystem::create_directories(directory_);
    socket_ = directory_ / "bus";
    address_ = "unix:path=" + escape_bus_address_value(socket_.string());
    const auto config = root_ / "bus.conf";
    std::ofstream(config)
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>)"
        << address_ << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    // The daemon prints its address once it listens: that, not the socket file, says it is ready.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      const std::string option = "--config-file=" + config.string();
      if (const int null = open("/dev/null", O_WRONLY); null >= 0) dup2(null, 2);
      if (ready[1] == 3)
        fcntl(3, F_SETFD, 0);
      else
        dup2(ready[1], 3);
      execlp("dbus-daemon", "dbus-daemon", option.c_str(), "--nofork", "--nosyslog",
             "--print-address=3", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    pollfd readable{ready[0], POLLIN, 0};
    char byte = 0;
    const bool started = poll(&readable, 1, 10'000) == 1 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!started) {
      kill_daemon();
      throw std::runtime_error("dbus-daemon did not start");
    }
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  ~PrivateBus() {
    kill_daemon();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  void kill_daemon() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  const std::string& address() const { return address_; }
  const std::filesystem::path& directory() const { return directory_; }
  BusEnvironment environment() const { return {address_, std::nullopt, getuid()}; }

  /// A plain client connection (Hello done).
  BusPtr connect() const {
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0) throw std::runtime_error("sd_bus_new");
    BusPtr bus(raw);
    if (sd_bus_set_address(raw, address_.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0 ||
        sd_bus_start(raw) < 0)
      throw std::runtime_error("cannot connect to the private bus");
    const char* name = nullptr;
    if (sd_bus_get_unique_name(raw, &name) < 0) throw std::runtime_error("no Hello reply");
    return bus;
  }

 private:
  std::filesystem::path root_, directory_, socket_;
  std::string address_;
  pid_t pid_ = -1;
};

/// An io_context run by two threads, as the service's workers are.
class Workers {
 public:
  Workers() : guard_(asio::make_work_guard(io_)) {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~Workers() {
    guard_.reset();
    io_.stop();
    for (auto& thread : threads_) thread.join();
  }
  asio::io_context& io() { return io_; }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

/// The service's bus side, brought up on a private bus: what kestrand runs minus the watch loop.
/// A lost connection is kept for the test to read (lost()) instead of stopping the process.
struct RunningService {
  explicit RunningService(PrivateBus& bus, WriteBound bound = {}) {
    auto on_lost = [this](const BusFailure& failure) {
      std::lock_guard lock(mutex);
      lost_failure = failure;
    };
    auto brought_up =
        BusConnection::bring_up(workers.io(), counts, bus.environment(), on_lost, bound);
    if (!brought_up)
      throw std::runtime_error(std::string(fatal_message(brought_up.error().condition)) + ": " +
                               brought_up.error().description);
    connection = std::move(*brought_up);
  }

  /// What the watch loop does on an Updated outcome, minus the fetch.
  std::expected<void, std::string> update(const std::vector<std::string>& candidates) {
    counts.replace(records_of(candidates));
    return publish();
  }

  std::expected<void, std::string> publish() {
    return asio::co_spawn(workers.io(), connection->publish_counts_updated(), asio::use_future)
        .get();
  }

  WriteQueueState write_queue() {
    return asio::co_spawn(workers.io(), connection->write_queue_state(), asio::use_future).get();
  }

  /// What the connection reported when it found the bus gone, if it did.
  std::optional<BusFailure> lost() {
    std::lock_guard lock(mutex);
    return lost_failure;
  }

  std::mutex mutex;
  std::optional<BusFailure> lost_failure;
  Workers workers;
  SharedCounts counts;
  std::unique_ptr<BusConnection> connection;
};

}  // namespace kestrand::test
