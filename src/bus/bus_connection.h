// SPDX-License-Identifier: GPL-3.0-or-later
// BusConnection: the service's one session-bus connection, with SignatureCounts exported at
// "/org/brevink/Quorvell", calls answered on the worker threads, and "org.brevink.Quorvell" owned.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "bus/bus_address.h"
#include "bus/bus_failure.h"
#include "bus/counts_interface.h"
#include "bus/write_queue.h"
#include "counts/shared_counts.h"

namespace kestrand {

/// What the connection does when, once it runs, it finds the bus gone: `failure` carries
/// BusCondition::bus_error and the bus's description. Called at most once, on a worker thread. The
/// service stops fatally: a service without its name must not linger.
using BusLost = std::function<void(const BusFailure& failure)>;

class BusConnection {
 public:
  /// Runs the bring-up on the calling (main) thread and blocks it until the name is owned or the
  /// bring-up failed: address (our own parse), name and path checks, connect + Hello, export of
  /// SignatureCounts with `counts`, dispatching started on a strand of `workers`, RequestName
  /// with flags 0x6. `workers` must be run by its threads meanwhile: the strand takes over the
  /// connection before the name is requested. Failures carry the condition: unusable_address,
  /// invalid_name or bus_error (with "NameTaken" when another connection owns the name).
  /// Afterwards a lost connection goes to `on_lost`, and what waits to be written is held within
  /// `bound` (bus/write_queue.h).
  static std::expected<std::unique_ptr<BusConnection>, BusFailure> bring_up(
      asio::io_context& workers, SharedCounts counts, BusLost on_lost);
  /// The same with the environment given instead of read, and the bound given (tests).
  static std::expected<std::unique_ptr<BusConnection>, BusFailure> bring_up(
      asio::io_context& workers, SharedCounts counts, const BusEnvironment& env, BusLost on_lost,
      WriteBound bound = {});

  /// Looks the exported object up afresh and emits CountsUpdated through it, on the strand.
  /// Awaitable from any executor. Error: the description of the bus failure (the connection
  /// was lost, or the object is gone): a fatal stop for the caller. A lost connection goes to
  /// `on_lost` first.
  asio::awaitable<std::expected<void, std::string>> publish_counts_updated();

  /// What waits to be written now, read on the strand (tests and diagnostics).
  asio::awaitable<WriteQueueState> write_queue_state();

  /// Shuts the connection's socket down, as a failing bus would: the loss is then found and
  /// reported to on_lost like any other (the chaos soak).
  void sever();

  /// The unique name that the bus gave this connection in reply to Hello.
  const std::string& unique_name() const { return unique_name_; }

  /// Stops dispatching; the connection closes once the strand has let go of it.
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  struct Pump;

 private:
  BusConnection(std::shared_ptr<Pump> pump, std::string unique_name)
      : pump_(std::move(pump)), unique_name_(std::move(unique_name)) {}
  std::shared_ptr<Pump> pump_;
  std::string unique_name_;
};

}  // namespace kestrand
