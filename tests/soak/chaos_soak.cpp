// SPDX-License-Identifier: GPL-3.0-or-later
// The chaos soak: the service's real pieces run together -- the watch loop (with short waits), the
// HTTP client and refresh_page through a CONNECT proxy to a local TLS server, SharedCounts, and the
// bus connection on a private dbus-daemon -- while the server does, cycle after cycle, what a
// seeded generator draws: good feeds, faults of every layer, hostile heads and bodies. Concurrent
// readers follow the table over the bus. Every cycle is checked against its plan; the run fails on
// any violation, a crash or a hang (a per-cycle deadline).
//
// Usage: chaos_soak [--seconds N] [--cycles N] [--seed S] [--readers N]
// It prints the seed first; `--seed S --cycles N` replays a run up to cycle N.
#include <malloc.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>

#include "bus/bus_connection.h"
#include "fetch/feed_source.h"
#include "fetch/refresh_page.h"
#include "http/http_client.h"
#include "main/fatal_stop.h"
#include "main/watch_loop.h"
#include "soak/bus_readers.h"
#include "soak/chaos_peer.h"
#include "soak/chaos_plan.h"
#include "support/private_bus.h"

namespace {

using namespace kestrand;
using namespace kestrand::soak;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The loop's waits, short so that cycles follow one another quickly. retry_line writes whole
// seconds: "retrying in 0 seconds".
constexpr WatchTiming kTiming{.retry_delay = 1ms, .refresh_interval = 2ms};
// The client's limits, shrunk so that stalls and oversize responses are cheap.
constexpr auto kClientTimeout = 3s;
constexpr Caps kCaps{
    .head_bytes = 16 * 1024, .body_bytes = 512 * 1024, .bus_array_bytes = 64 * 1024};
// How long the service may take to find its connection broken, and to be back on the bus.
constexpr auto kBusLossDeadline = 10s;
// Longer than any cycle can take: the slowest plans stall the client for about a time-out.
constexpr auto kCycleDeadline = 30s;
// Resources are compared between the end of the warm-up and the end of the run.
constexpr std::uint64_t kWarmCycles = 300;
constexpr long kFdTolerance = 4;
constexpr long kRssToleranceKib = 16 * 1024;
constexpr std::size_t kViolationsShown = 40;

struct Options {
  std::chrono::seconds duration = 110s;
  std::uint64_t cycles = UINT64_MAX;
  std::uint64_t seed = std::random_device{}();
  int readers = 2;
};

Options parse_options(int argc, char** argv) {
  Options options;
  bool timed = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--seconds")
      options.duration = std::chrono::seconds(std::stoul(value)), timed = true;
    else if (arg == "--cycles")
      options.cycles = std::stoull(value);
    else if (arg == "--seed")
      options.seed = std::stoull(value);
    else if (arg == "--readers")
      options.readers = std::stoi(value);
    else
      throw std::invalid_argument("unknown option " + arg);
  }
  // A replay runs its cycles whatever they take.
  if (options.cycles != UINT64_MAX && !timed) options.duration = std::chrono::hours(24 * 365);
  return options;
}

struct Usage {
  long rss_kib = 0;
  long fds = 0;
};

// Free heap pages go back to the system first, so that the figure follows what is held, not what
// the allocator keeps at hand after the largest feeds.
Usage usage_now() {
  malloc_trim(0);
  Usage usage;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) usage.rss_kib = std::stol(line.substr(6));
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++usage.fds;
  }
  return usage;
}

// A stream that keeps what the loop writes until the soak takes it.
class Capture {
 public:
  Capture() : stream_(fopencookie(this, "w", {nullptr, &Capture::write, nullptr, nullptr})) {}
  ~Capture() { std::fclose(stream_); }
  std::FILE* stream() const { return stream_; }
  std::string take() {
    std::fflush(stream_);
    return std::exchange(text_, {});
  }

 private:
  static ssize_t write(void* self, const char* data, std::size_t size) {
    static_cast<Capture*>(self)->text_.append(data, size);
    return static_cast<ssize_t>(size);
  }
  std::string text_;
  std::FILE* stream_;
};

// The cycles whose feed the service accepted, shared with the readers' threads.
class Ledger {
 public:
  explicit Ledger(std::uint64_t seed) : seed_(seed) {}

  void accept(std::uint64_t cycle) {
    std::lock_guard lock(mutex_);
    if (accepted_.size() <= cycle) accepted_.resize(cycle + 1);
    accepted_[cycle] = true;
    ++count_;
    latest_ = cycle;
  }
  std::uint64_t count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // The table the service must serve now.
  Table current() const {
    std::lock_guard lock(mutex_);
    return latest_ ? table_for(seed_, *latest_).table : Table{};
  }
  // A table anyone received must be the initial empty one, or the whole table of a feed the
  // service accepted.
  std::optional<std::string> judge(const Table& table) const {
    if (table.empty()) return std::nullopt;
    const std::optional<std::uint64_t> cycle = claimed_cycle(table);
    if (!cycle) return "a table whose names do not come from any feed";
    {
      std::lock_guard lock(mutex_);
      if (*cycle >= accepted_.size() || !accepted_[*cycle])
        return "the table of cycle " + std::to_string(*cycle) + ", whose feed was not accepted";
    }
    if (table != table_for(seed_, *cycle).table)
      return "a table that is not the whole table of cycle " + std::to_string(*cycle);
    return std::nullopt;
  }

 private:
  const std::uint64_t seed_;
  mutable std::mutex mutex_;
  std::vector<bool> accepted_;
  std::uint64_t count_ = 0;
  std::optional<std::uint64_t> latest_;
};

// What the run saw, and its violations. Violations may come from any thread.
class Tally {
 public:
  void cycle_done(const Plan& plan, Expect outcome) {
    ++by_kind_[static_cast<std::size_t>(plan.kind)].cycles;
    ++outcomes_[static_cast<std::size_t>(outcome)];
  }
  void violation(const std::string& what, const Plan* plan = nullptr) {
    std::lock_guard lock(mutex_);
    std::string text = plan ? "cycle " + std::to_string(plan->cycle) + " (" +
                                  std::string(name_of(plan->kind)) + ": " + plan->detail + "): "
                            : "";
    text += what;
    ++violations_;
    if (plan) ++by_kind_[static_cast<std::size_t>(plan->kind)].violations;
    if (violations_ <= kViolationsShown) std::fprintf(stderr, "violation: %s\n", text.c_str());
  }
  std::uint64_t violations() const {
    std::lock_guard lock(mutex_);
    return violations_;
  }
  void print(std::FILE* out) const {
    std::lock_guard lock(mutex_);
    std::fprintf(out, "outcomes:");
    for (std::size_t i = 0; i < outcomes_.size(); ++i)
      std::fprintf(out, " %s %llu", name_of(static_cast<Expect>(i)).data(),
                   static_cast<unsigned long long>(outcomes_[i]));
    std::fprintf(out, "\n%-20s %8s %10s\n", "kind", "cycles", "violations");
    for (std::size_t i = 0; i < kKinds; ++i)
      std::fprintf(out, "%-20s %8llu %10llu\n", name_of(static_cast<Kind>(i)).data(),
                   static_cast<unsigned long long>(by_kind_[i].cycles),
                   static_cast<unsigned long long>(by_kind_[i].violations));
    std::fprintf(out, "violations: %llu\n", static_cast<unsigned long long>(violations_));
  }

 private:
  struct PerKind {
    std::uint64_t cycles = 0;
    std::uint64_t violations = 0;
  };
  mutable std::mutex mutex_;
  std::array<PerKind, kKinds> by_kind_{};
  std::array<std::uint64_t, kExpects> outcomes_{};
  std::uint64_t violations_ = 0;
};

Expect kind_of(const FetchOutcome& outcome) {
  if (std::holds_alternative<Updated>(outcome)) return Expect::updated;
  if (std::holds_alternative<Unchanged>(outcome)) return Expect::unchanged;
  if (std::holds_alternative<Failed>(outcome)) return Expect::failed;
  if (std::holds_alternative<Refused>(outcome)) return Expect::refused;
  return Expect::rejected;
}

std::string describe(const FetchOutcome& outcome) {
  if (const auto* failed = std::get_if<Failed>(&outcome))
    return "Failed (" + failed->description + ")";
  if (const auto* rejected = std::get_if<Rejected>(&outcome))
    return "Rejected (" + to_string(rejected->error) + ")";
  if (const auto* refused = std::get_if<Refused>(&outcome))
    return "Refused (" + refused->reason + ")";
  return std::string(name_of(kind_of(outcome)));
}

// The service's bus connection, which a bus_lost cycle breaks and brings up again. A loss that the
// soak did not cause is a violation.
class ServiceBus {
 public:
  ServiceBus(const test::PrivateBus& bus, asio::io_context& workers, SharedCounts counts,
             Tally& tally)
      : bus_(bus), workers_(workers), counts_(std::move(counts)), tally_(tally) {
    auto connection = bring_up();
    if (!connection)
      throw std::runtime_error(std::string(fatal_message(connection.error().condition)) + ": " +
                               connection.error().description);
    connection_ = std::move(*connection);
  }

  BusConnection& connection() { return *connection_; }

  // Breaks the connection, waits until the service reports the loss, and brings it up again.
  // Error: what the service did wrong.
  std::optional<std::string> break_and_restore() {
    {
      std::lock_guard lock(mutex_);
      loss_.reset();
      expecting_ = true;
    }
    connection_->sever();
    std::unique_lock lock(mutex_);
    const bool reported =
        reported_.wait_for(lock, kBusLossDeadline, [&] { return loss_.has_value(); });
    expecting_ = false;
    if (!reported)
      return "the broken connection was not reported within " +
             std::to_string(kBusLossDeadline.count()) + " s";
    if (loss_->condition != BusCondition::bus_error)
      return "the loss was reported as \"" + std::string(fatal_message(loss_->condition)) + ": " +
             loss_->description + "\"";
    lock.unlock();
    connection_.reset();
    // The bus frees the name once it has seen the old connection close.
    const auto deadline = Clock::now() + kBusLossDeadline;
    for (;;) {
      auto connection = bring_up();
      if (connection) {
        connection_ = std::move(*connection);
        return std::nullopt;
      }
      if (connection.error().description != "NameTaken" || Clock::now() > deadline)
        throw std::runtime_error("cannot bring the service back on the bus: " +
                                 connection.error().description);
      std::this_thread::sleep_for(5ms);
    }
  }

 private:
  std::expected<std::unique_ptr<BusConnection>, BusFailure> bring_up() {
    return BusConnection::bring_up(workers_, counts_, bus_.environment(),
                                   [this](const BusFailure& failure) { lost(failure); });
  }

  void lost(const BusFailure& failure) {
    std::lock_guard lock(mutex_);
    if (!expecting_) {
      tally_.violation("the service lost its bus: " +
                       std::string(fatal_message(failure.condition)) + ": " + failure.description);
      return;
    }
    loss_ = failure;
    reported_.notify_all();
  }

  const test::PrivateBus& bus_;
  asio::io_context& workers_;
  SharedCounts counts_;
  Tally& tally_;
  std::mutex mutex_;
  std::condition_variable reported_;
  std::optional<BusFailure> loss_;
  bool expecting_ = false;
  std::unique_ptr<BusConnection> connection_;
};

// A client that sends GetCounts calls and never reads a reply, for one cycle.
class DeafClient {
 public:
  DeafClient(const test::PrivateBus& bus, std::size_t calls) : bus_(bus.connect()) {
    for (std::size_t i = 0; i < calls; ++i) {
      sd_bus_message* raw = nullptr;
      if (sd_bus_message_new_method_call(bus_.get(), &raw, kBusName, kObjectPath, kCountsInterface,
                                         "GetCounts") < 0)
        throw std::runtime_error("cannot build a call");
      BusMessagePtr call(raw);
      if (sd_bus_send(bus_.get(), call.get(), nullptr) < 0)
        throw std::runtime_error("cannot send a call");
    }
    if (sd_bus_flush(bus_.get()) < 0) throw std::runtime_error("cannot send the calls");
  }

 private:
  BusPtr bus_;
};

std::optional<std::int64_t> instant_of(const std::optional<HttpDate>& date) {
  return date ? std::optional(date->unix_seconds) : std::nullopt;
}

std::string text_of(const std::optional<std::int64_t>& instant) {
  return instant ? std::to_string(*instant) : "none";
}

struct SoakOver {};

// The cycles as the soak sees them: each one's plan put in force before the fetch, its outcome
// compared with the plan after it, and what the loop did with it checked before the next one.
class Cycles {
 public:
  Cycles(const Options& options, ChaosPeer& peer, const test::PrivateBus& bus,
         ServiceBus& service_bus, Readers& readers, Witness& witness, Ledger& ledger, Tally& tally)
      : options_(options),
        peer_(peer),
        bus_(bus),
        service_bus_(service_bus),
        readers_(readers),
        witness_(witness),
        ledger_(ledger),
        tally_(tally),
        planner_(options.seed, kCaps, kFeedUrl) {}

  std::FILE* out() const { return out_.stream(); }
  std::FILE* err() const { return err_.stream(); }
  // Cycles begun, the one whose plan is being drawn included: a replay runs that many.
  std::uint64_t count() const { return begun_; }
  // The plan of the cycle under way; none while its plan is being drawn.
  const Plan* current() const { return plan_ && plan_->cycle + 1 == begun_ ? &*plan_ : nullptr; }
  std::optional<Usage> warm() const { return warm_; }

  void start() {
    started_ = Clock::now();
    next_progress_ = started_ + options_.duration / 10;
    witness_signals_ = look().signals;
  }

  // Checks the cycle that just ended, then draws and puts in force the next one's plan, or ends
  // the run by throwing SoakOver. Runs on the loop's thread, between two cycles.
  const Plan& open(const WatchState& state) {
    if (plan_) close(state);
    if (count() >= options_.cycles || Clock::now() - started_ >= options_.duration)
      throw SoakOver{};
    ++begun_;
    plan_ = planner_.next(begun_ - 1, instant_of(state.last_modified));
    peer_.enforce(*plan_);
    if (plan_->bus_lost) {
      readers_.service_absent(true);
      if (auto wrong = service_bus_.break_and_restore()) tally_.violation(*wrong, &*plan_);
      readers_.service_absent(false);
    }
    if (plan_->deaf_calls > 0) deaf_.emplace(bus_, plan_->deaf_calls);
    return *plan_;
  }

  // Compares the fetch's outcome with the plan. Runs before the loop acts on the outcome, so a
  // table is in the ledger before anyone can see it.
  void settle(const FetchOutcome& outcome) {
    outcome_ = outcome;
    if (std::holds_alternative<Updated>(outcome)) ledger_.accept(plan_->cycle);
    tally_.cycle_done(*plan_, kind_of(outcome));
    if (kind_of(outcome) != plan_->expect)
      tally_.violation(
          "expected " + std::string(name_of(plan_->expect)) + ", got " + describe(outcome),
          &*plan_);
  }

  // The last cycle's checks, once the loop is over.
  void finish(const WatchState& state) {
    if (plan_) close(state);
  }

 private:
  void close(const WatchState& state) {
    const Plan& plan = *plan_;
    deaf_.reset();
    std::string expected_out, expected_err;
    if (std::holds_alternative<Updated>(outcome_)) expected_out = "Updated !\n";
    if (std::holds_alternative<Failed>(outcome_))
      expected_err = retry_line(kTiming.retry_delay) + "\n";
    if (const auto* rejected = std::get_if<Rejected>(&outcome_))
      expected_err =
          "Error parsing response json (this should not happen): " + to_string(rejected->error) +
          "\n";
    if (const auto* refused = std::get_if<Refused>(&outcome_))
      expected_err = refusal_line(refused->reason) + "\n";
    if (const std::string out = out_.take(); out != expected_out)
      tally_.violation("stdout \"" + out + "\" after " + describe(outcome_), &plan);
    if (const std::string err = err_.take(); err != expected_err)
      tally_.violation("stderr \"" + err + "\" after " + describe(outcome_), &plan);

    const Witness::Seen seen = look();
    const std::uint64_t signals = seen.signals - witness_signals_;
    witness_signals_ = seen.signals;
    if (signals != (std::holds_alternative<Updated>(outcome_) ? 1u : 0u))
      tally_.violation(std::to_string(signals) + " CountsUpdated after " + describe(outcome_),
                       &plan);
    if (seen.table != ledger_.current())
      tally_.violation("GetCounts does not answer the last accepted table", &plan);
    if (auto wrong = ledger_.judge(seen.table)) tally_.violation("GetCounts: " + *wrong, &plan);

    if (kind_of(outcome_) == plan.expect &&
        instant_of(state.last_modified) != plan.last_modified_after)
      tally_.violation("last_modified is " + text_of(instant_of(state.last_modified)) +
                           ", expected " + text_of(plan.last_modified_after),
                       &plan);
    if (plan.cycle + 1 == kWarmCycles) warm_ = usage_now();
    if (Clock::now() >= next_progress_) {
      next_progress_ += options_.duration / 10;
      const Usage usage = usage_now();
      std::printf("progress: %llu cycles, RSS %ld KiB, %ld descriptors, %llu violations\n",
                  static_cast<unsigned long long>(count()), usage.rss_kib, usage.fds,
                  static_cast<unsigned long long>(tally_.violations()));
      std::fflush(stdout);
    }
  }

  Witness::Seen look() {
    try {
      return witness_.look();
    } catch (const std::exception& error) {
      tally_.violation(std::string("the witness's GetCounts failed: ") + error.what(), current());
      return {ledger_.current(), witness_signals_};
    }
  }

  const Options& options_;
  ChaosPeer& peer_;
  const test::PrivateBus& bus_;
  ServiceBus& service_bus_;
  Readers& readers_;
  std::optional<DeafClient> deaf_;
  Witness& witness_;
  Ledger& ledger_;
  Tally& tally_;
  Planner planner_;
  Capture out_, err_;
  Clock::time_point started_;
  Clock::time_point next_progress_;
  std::optional<Plan> plan_;
  std::uint64_t begun_ = 0;
  FetchOutcome outcome_;
  std::uint64_t witness_signals_ = 0;
  std::optional<Usage> warm_;
};

// Ends the run when a cycle outlives the deadline: the loop, the client or the bus hangs.
class Watchdog {
 public:
  explicit Watchdog(std::function<void()> on_hang)
      : thread_([this, on_hang = std::move(on_hang)] {
          std::unique_lock lock(mutex_);
          while (!stopping_) {
            const std::uint64_t seen = beats_;
            if (!woken_.wait_for(lock, kCycleDeadline, [&] { return stopping_ || beats_ != seen; }))
              on_hang();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    woken_.notify_all();
    thread_.join();
  }
  void beat() {
    {
      std::lock_guard lock(mutex_);
      ++beats_;
    }
    woken_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  std::uint64_t beats_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

// The blocking pool that refresh_page runs on, as in the service.
struct BlockingPool {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
  std::vector<std::thread> threads;
  BlockingPool() {
    for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
  }
  ~BlockingPool() {
    guard.reset();
    io.stop();
    for (auto& thread : threads) thread.join();
  }
};

void print_usage(const char* when, const std::optional<Usage>& usage) {
  if (usage)
    std::printf("%-6s RSS %7ld KiB, %3ld descriptors\n", when, usage->rss_kib, usage->fds);
  else
    std::printf("%-6s (not reached)\n", when);
}

int run(const Options& options) {
  if (options.cycles != UINT64_MAX)
    std::printf("chaos soak: seed %llu, up to %llu cycles or %lld s, %d readers\n",
                static_cast<unsigned long long>(options.seed),
                static_cast<unsigned long long>(options.cycles),
                static_cast<long long>(options.duration.count()), options.readers);
  else
    std::printf("chaos soak: seed %llu, %lld s, %d readers\n",
                static_cast<unsigned long long>(options.seed),
                static_cast<long long>(options.duration.count()), options.readers);
  std::fflush(stdout);

  char work_pattern[] = "/tmp/kestrand-soak-XXXXXX";
  if (!mkdtemp(work_pattern)) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path work = work_pattern;
  struct RemoveWork {
    std::filesystem::path path;
    ~RemoveWork() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } remove_work{work};

  ChaosPeer peer(std::filesystem::path(KESTRAND_SOURCE_DIR) / "tests/soak/chaos_peer.py", work);
  // The client reads these at every request; they are set before any thread starts.
  setenv("HTTPS_PROXY", peer.proxy_url().c_str(), 1);
  setenv("SSL_CERT_FILE", peer.ca_file().c_str(), 1);
  test::PrivateBus bus;

  HttpClientOptions client_options = feed_client_options();
  client_options.connect_timeout = kClientTimeout;
  client_options.stall_timeout = kClientTimeout;
  client_options.max_head_bytes = kCaps.head_bytes;
  client_options.max_body_bytes = kCaps.body_bytes;
  auto client = HttpClient::create(client_options);
  if (!client) throw std::runtime_error("cannot build the client: " + client.error());

  test::Workers workers;
  BlockingPool blocking;
  asio::io_context main_loop{1};
  WatchState state;
  Tally tally;
  ServiceBus service_bus(bus, workers.io(), state.counts, tally);
  const FetchRules rules = service_fetch_rules(kCaps.bus_array_bytes);

  Ledger ledger(options.seed);
  Witness witness(bus);
  Readers readers(
      bus, options.readers, [&](const Table& table) { return ledger.judge(table); },
      [&](std::string complaint) { tally.violation(complaint); });
  Cycles cycles(options, peer, bus, service_bus, readers, witness, ledger, tally);
  const Usage start = usage_now();
  cycles.start();

  Watchdog watchdog([&] {
    const Plan* plan = cycles.current();
    std::fprintf(stderr,
                 "chaos soak: cycle %llu (%s: %s) did not end within %lld s; replay with "
                 "--seed %llu --cycles %llu\n",
                 static_cast<unsigned long long>(cycles.count() - 1),
                 plan ? name_of(plan->kind).data() : "-", plan ? plan->detail.c_str() : "",
                 static_cast<long long>(kCycleDeadline.count()),
                 static_cast<unsigned long long>(options.seed),
                 static_cast<unsigned long long>(cycles.count()));
    peer.kill_now();
    bus.kill_daemon();
    std::_Exit(1);
  });

  // The service's fetch, as main builds it, with the soak's steps around it.
  auto fetch = [&](WatchState& watched) -> asio::awaitable<FetchOutcome> {
    watchdog.beat();
    cycles.open(watched);
    auto download = [&]() -> asio::awaitable<FetchOutcome> {
      co_return refresh_page(*client, watched.last_modified, watched.current_records, rules);
    };
    asio::awaitable<FetchOutcome> task =
        asio::co_spawn(blocking.io, std::move(download), asio::use_awaitable);
    FetchOutcome outcome = co_await std::move(task);
    cycles.settle(outcome);
    co_return outcome;
  };
  auto publish = [&] { return service_bus.connection().publish_counts_updated(); };

  const auto began = Clock::now();
  std::string stop;
  asio::co_spawn(main_loop, watch_loop(state, kTiming, fetch, publish, cycles.out(), cycles.err()),
                 [&](std::exception_ptr failure, std::string description) {
                   try {
                     if (failure) std::rethrow_exception(failure);
                     stop = "the loop stopped: " + description;
                   } catch (const SoakOver&) {
                   } catch (const std::exception& error) {
                     stop = std::string("the loop threw: ") + error.what();
                   }
                 });
  main_loop.run();
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  if (!stop.empty()) {
    if (!cycles.current() && cycles.count() > 0)
      stop = "cycle " + std::to_string(cycles.count() - 1) + ", drawing its plan: " + stop;
    tally.violation(stop, cycles.current());
  }

  const Usage end = usage_now();
  const std::vector<std::uint64_t> signals = readers.stop();
  for (std::size_t i = 0; i < signals.size(); ++i)
    if (signals[i] != ledger.count())
      tally.violation("reader " + std::to_string(i) + " received " + std::to_string(signals[i]) +
                      " CountsUpdated for " + std::to_string(ledger.count()) + " accepted feeds");
  const std::optional<Usage> warm = cycles.warm();
  if (warm && end.fds > warm->fds + kFdTolerance)
    tally.violation("descriptors grew from " + std::to_string(warm->fds) + " to " +
                    std::to_string(end.fds));
#if !defined(__SANITIZE_ADDRESS__)  // its quarantine grows for a long while
  if (warm && end.rss_kib > warm->rss_kib + kRssToleranceKib)
    tally.violation("RSS grew from " + std::to_string(warm->rss_kib) + " KiB to " +
                    std::to_string(end.rss_kib) + " KiB");
#endif

  std::printf(
      "cycles %llu in %.1f s; %llu accepted feeds; %llu TLS connections; %llu GetCounts by the "
      "readers\n",
      static_cast<unsigned long long>(cycles.count()), seconds,
      static_cast<unsigned long long>(ledger.count()),
      static_cast<unsigned long long>(peer.connections()),
      static_cast<unsigned long long>(readers.calls()));
  tally.print(stdout);
  print_usage("start", start);
  print_usage("warm", warm);
  print_usage("end", end);
  std::printf("replay: chaos_soak --seed %llu --cycles %llu\n",
              static_cast<unsigned long long>(options.seed),
              static_cast<unsigned long long>(cycles.count()));
  return tally.violations() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse_options(argc, argv);
    // An explicit environment: nothing of this machine's CA, proxy or bus settings counts.
    clearenv();
    setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
    setenv("LANG", "C.UTF-8", 1);
    std::signal(SIGPIPE, SIG_IGN);
    if (auto curl = init_http_library(); !curl) throw std::runtime_error(curl.error());
    return run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "chaos_soak: %s\n", error.what());
    return 2;
  }
}
