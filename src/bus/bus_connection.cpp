// SPDX-License-Identifier: GPL-3.0-or-later
#include "bus/bus_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <asio/bind_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>
#include <future>

#include "bus/dispatcher.h"
#include "bus/session_bus.h"
#include "bus/signature_counts.h"

namespace kestrand {

namespace {
// How long the pump waits before it tries again a message that sd-bus found no memory for.
constexpr auto kMemoryRetry = std::chrono::milliseconds(100);
}  // namespace

// Owns the sd_bus and runs it on one strand: sd-bus objects are not thread-safe, so every use of
// the connection after bring-up happens in a handler of `strand`.
struct BusConnection::Pump : std::enable_shared_from_this<Pump> {
  Pump(asio::io_context& workers, BusPtr connection, int fd, BusLost lost, WriteBound bound)
      : strand(asio::make_strand(workers)),
        bus(std::move(connection)),
        on_lost(std::move(lost)),
        descriptor(strand, fd),
        timer(strand) {
    dispatch.queue = WriteQueue(bound);
  }

  // sd-bus owns the fd and closes it with the connection. Closed first, the connection is not
  // flushed on the way out: a bus that does not read would hold this thread for ever.
  ~Pump() {
    descriptor.release();
    sd_bus_close(bus.get());
  }

  // Processes what sd-bus has, then waits for what it asks for. Runs on the strand. While the
  // write queue is full it takes no new call: it waits only for the socket to take our bytes, and
  // runs sd_bus_process once each time it does (which may read one call: the dispatcher parks
  // it). When sd-bus finds no memory for a message, the connection is still sound: what it could
  // not read or answer stays where it was (the socket, its queue), and the pump tries again a
  // little later instead of spinning on a socket that stays readable. A lost connection goes to
  // on_lost. Throws what a call's handler threw: the worker thread makes it a fatal stop.
  void run() {
    if (stopped) return;
    bool short_of_memory = false;
    for (bool writable = std::exchange(drain_once, false);;) {
      answer_parked_calls(dispatch);
      // sd-bus writes what it can at once: our count may be behind it.
      if (!count_written()) return;
      if (dispatch.queue.full() && !std::exchange(writable, false)) break;
      const int r = sd_bus_process(bus.get(), nullptr);
      if (dispatch.failure) std::rethrow_exception(std::exchange(dispatch.failure, nullptr));
      if (r == -ENOMEM) {
        short_of_memory = true;
        break;
      }
      if (r < 0) return lose(r);
      if (r == 0) break;
    }
    // One round of GetCounts replies at a time: what came meanwhile is read before the next, and
    // the calls of callers that have left are dropped.
    if (answer_deferred_calls(dispatch))
      asio::post(strand, [self = shared_from_this()] { self->run(); });
    if (!count_written()) return;
    const int events = sd_bus_get_events(bus.get());
    if (events < 0) return lose(events);
    if (events & POLLIN && !dispatch.queue.full() && !short_of_memory)
      wait(asio::posix::stream_descriptor::wait_read, &Pump::waiting_read);
    if (events & POLLOUT) wait(asio::posix::stream_descriptor::wait_write, &Pump::waiting_write);
    arm_timer(short_of_memory);
  }

  // Brings the write queue's count up to date with sd-bus's. False: the connection was lost.
  bool count_written() {
    std::uint64_t queued = 0;
    if (const int r = sd_bus_get_n_queued_write(bus.get(), &queued); r < 0) {
      lose(r);
      return false;
    }
    dispatch.queue.written_down_to(queued);
    return true;
  }

  // Pumps again once the descriptor is ready for `type`; `waiting` says that a wait for it is on.
  void wait(asio::posix::stream_descriptor::wait_type type, bool Pump::*waiting) {
    if (this->*waiting) return;
    this->*waiting = true;
    const bool for_write = type == asio::posix::stream_descriptor::wait_write;
    descriptor.async_wait(type, asio::bind_executor(strand, [self = shared_from_this(), waiting,
                                                             for_write](auto error) {
                            (*self).*waiting = false;
                            if (error == asio::error::operation_aborted) return;
                            if (for_write) self->drain_once = true;
                            self->run();
                          }));
  }

  // Pumps again at sd-bus's next deadline, or after kMemoryRetry if `short_of_memory`, whichever
  // comes first. The one timer serves both: arming it then takes no memory that it did not take
  // before.
  void arm_timer(bool short_of_memory) {
    std::uint64_t usec = UINT64_MAX;
    if (sd_bus_get_timeout(bus.get(), &usec) < 0) usec = UINT64_MAX;
    if (short_of_memory) {
      const auto retry = std::chrono::steady_clock::now().time_since_epoch() + kMemoryRetry;
      usec = std::min<std::uint64_t>(
          usec, std::chrono::duration_cast<std::chrono::microseconds>(retry).count());
    }
    if (usec == timer_deadline) return;
    timer_deadline = usec;
    ++timer_generation;
    if (usec == UINT64_MAX) {
      timer.cancel();
      return;
    }
    // sd-bus's deadlines are CLOCK_MONOTONIC, as steady_clock is on Linux.
    timer.expires_at(std::chrono::steady_clock::time_point(std::chrono::microseconds(usec)));
    timer.async_wait(asio::bind_executor(
        strand, [self = shared_from_this(), generation = timer_generation](auto error) {
          if (error == asio::error::operation_aborted || generation != self->timer_generation)
            return;
          self->timer_deadline = UINT64_MAX;
          self->run();
        }));
  }

  void stop() {
    stopped = true;
    asio::error_code ignored;
    descriptor.cancel(ignored);
    timer.cancel();
  }

  // The connection is gone (`r`, an sd-bus error): stop, and say so once.
  void lose(int r) {
    if (stopped) return;
    stop();
    // sd-bus closes the socket of a lost connection itself: its number may be given to the next
    // descriptor opened. Let go of it now, before anyone is told, or letting go of it later would
    // take that descriptor out of the event loop.
    descriptor.release();
    dispatch.parked.clear();
    dispatch.deferred.clear();
    on_lost(BusFailure{BusCondition::bus_error, bus_error_description(r)});
  }

  asio::strand<asio::io_context::executor_type> strand;
  BusPtr bus;
  BusLost on_lost;
  DispatchState dispatch;
  BusSlotPtr fallback;
  BusSlotPtr departures;
  asio::posix::stream_descriptor descriptor;
  asio::steady_timer timer;
  bool stopped = false;
  bool drain_once = false;  // the socket took bytes: run sd_bus_process once even when full
  bool waiting_read = false;
  bool waiting_write = false;
  std::uint64_t timer_deadline = UINT64_MAX;
  std::uint64_t timer_generation = 0;
};

namespace {

// Requests the well-known name with replace-existing | do-not-queue. Error: the description.
std::expected<void, std::string> request_name(sd_bus* bus) {
  BusError error;
  sd_bus_message* raw = nullptr;
  const int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "RequestName", error.get(), &raw, "su",
                                   kBusName, 6u);
  if (r < 0) return std::unexpected(bus_error_description(r, error.get()));
  BusMessagePtr reply(raw);
  std::uint32_t code = 0;
  if (const int read = sd_bus_message_read(reply.get(), "u", &code); read < 0)
    return std::unexpected(bus_error_description(read));
  switch (code) {
    case 1:  // primary owner
    case 2:  // in queue: not given with do-not-queue
    case 4:  // already owner
      return {};
    case 3:
      return std::unexpected("NameTaken");
    default:
      return std::unexpected("RequestName replied " + std::to_string(code));
  }
}

// Asks the bus to say when a connection leaves, so that the calls of callers gone are not answered
// (forget_departed). Runs on the pump's strand. Error: the description.
std::expected<void, std::string> watch_departures(BusConnection::Pump& pump) {
  sd_bus_slot* slot = nullptr;
  if (const int r =
          sd_bus_add_match(pump.bus.get(), &slot, kDepartureMatch, forget_departed, &pump.dispatch);
      r < 0)
    return std::unexpected(bus_error_description(r));
  pump.departures.reset(slot);
  return {};
}

// Looks the exported object up afresh and emits CountsUpdated through it, from where it is
// exported. Runs on the pump's strand.
asio::awaitable<std::expected<void, std::string>> emit_counts_updated(
    std::shared_ptr<BusConnection::Pump> pump) {
  const SignatureCounts* object = pump->dispatch.registry.find(kObjectPath, kCountsInterface);
  if (object == nullptr)
    co_return std::unexpected(std::string("no object at '") + kObjectPath +
                              "' with the interface '" + kCountsInterface + "'");
  const std::expected<std::size_t, std::string> sent =
      object->counts_updated(SignalContext{pump->bus.get(), kObjectPath});
  if (sent) pump->dispatch.queue.queued(*sent);
  // A connection that is gone is found here and reported to on_lost before the caller hears of
  // the failed emission.
  pump->run();
  if (!sent) co_return std::unexpected(sent.error());
  co_return std::expected<void, std::string>{};
}

}  // namespace

std::expected<std::unique_ptr<BusConnection>, BusFailure> BusConnection::bring_up(
    asio::io_context& workers, SharedCounts counts, BusLost on_lost) {
  return bring_up(workers, std::move(counts), current_bus_environment(), std::move(on_lost));
}

std::expected<std::unique_ptr<BusConnection>, BusFailure> BusConnection::bring_up(
    asio::io_context& workers, SharedCounts counts, const BusEnvironment& env, BusLost on_lost,
    WriteBound bound) {
  if (const auto address = resolve_session_bus_address(env); !address)
    return std::unexpected(BusFailure{BusCondition::unusable_address, address.error()});
  if (sd_bus_service_name_is_valid(kBusName) <= 0)
    return std::unexpected(
        BusFailure{BusCondition::invalid_name, std::string("invalid bus name '") + kBusName + "'"});
  if (sd_bus_object_path_is_valid(kObjectPath) <= 0)
    return std::unexpected(BusFailure{BusCondition::invalid_name,
                                      std::string("invalid object path '") + kObjectPath + "'"});

  auto bus = connect_session_bus(env);
  if (!bus) return std::unexpected(std::move(bus).error());
  const char* unique = nullptr;
  if (const int r = sd_bus_get_unique_name(bus->get(), &unique); r < 0)
    return std::unexpected(BusFailure{BusCondition::bus_error, bus_error_description(r)});
  std::string unique_name = unique;

  const int fd = sd_bus_get_fd(bus->get());
  if (fd < 0)
    return std::unexpected(BusFailure{BusCondition::bus_error, bus_error_description(fd)});
  std::shared_ptr<Pump> pump;
  try {
    // Watching the connection's descriptor takes a place in the event loop's epoll set.
    pump = std::make_shared<Pump>(workers, std::move(*bus), fd, std::move(on_lost), bound);
    pump->dispatch.registry.add(kObjectPath,
                                std::make_shared<const SignatureCounts>(std::move(counts)));
    // The event loop's queue of timers takes memory the first time a timer waits in it: take it
    // now rather than when memory may have run short (the pump's timer is how it waits for it).
    pump->timer.expires_after(std::chrono::hours(1));
    pump->timer.async_wait([](auto) {});
    pump->timer.cancel();
  } catch (const std::exception& error) {
    return std::unexpected(BusFailure{BusCondition::bus_error, error.what()});
  }
  sd_bus_slot* slot = nullptr;
  if (int r = sd_bus_add_fallback(pump->bus.get(), &slot, "/", dispatch_call, &pump->dispatch);
      r < 0)
    return std::unexpected(BusFailure{BusCondition::bus_error, bus_error_description(r)});
  pump->fallback.reset(slot);

  // Dispatching starts before the name is requested, so a client that sees the name appear can
  // call at once.
  // The promise is shared: set_value may still be busy inside it when this thread wakes up.
  auto requested = std::make_shared<std::promise<std::expected<void, std::string>>>();
  auto result = requested->get_future();
  asio::post(pump->strand, [pump] { pump->run(); });
  asio::post(pump->strand, [pump, requested] {
    auto watched = watch_departures(*pump);
    requested->set_value(watched ? request_name(pump->bus.get()) : std::move(watched));
    pump->run();
  });
  if (auto owned = result.get(); !owned) {
    asio::post(pump->strand, [pump] { pump->stop(); });
    return std::unexpected(BusFailure{BusCondition::bus_error, std::move(owned).error()});
  }
  return std::unique_ptr<BusConnection>(new BusConnection(std::move(pump), std::move(unique_name)));
}

BusConnection::~BusConnection() {
  const auto strand = pump_->strand;
  asio::post(strand, [pump = std::move(pump_)] { pump->stop(); });
}

asio::awaitable<std::expected<void, std::string>> BusConnection::publish_counts_updated() {
  // Named locals only: g++ 12 mishandles temporaries inside a co_await expression.
  std::shared_ptr<Pump> pump = pump_;
  const auto strand = pump->strand;
  asio::awaitable<std::expected<void, std::string>> task = emit_counts_updated(std::move(pump));
  std::expected<void, std::string> result =
      co_await asio::co_spawn(strand, std::move(task), asio::use_awaitable);
  co_return result;
}

void BusConnection::sever() {
  asio::post(pump_->strand, [pump = pump_] {
    ::shutdown(pump->descriptor.native_handle(), SHUT_RDWR);
    pump->run();
  });
}

asio::awaitable<WriteQueueState> BusConnection::write_queue_state() {
  std::shared_ptr<Pump> pump = pump_;
  const auto strand = pump->strand;
  auto read = [pump]() -> asio::awaitable<WriteQueueState> {
    co_return WriteQueueState{pump->dispatch.queue.messages(), pump->dispatch.queue.bytes(),
                              pump->dispatch.parked.size(), pump->dispatch.queue.full()};
  };
  asio::awaitable<WriteQueueState> task = asio::co_spawn(strand, read, asio::use_awaitable);
  WriteQueueState state = co_await std::move(task);
  co_return state;
}

}  // namespace kestrand
