// GetCounts through a private dbus-daemon: kestrand's bus side side by side with a minimal
// sd-bus service that answers a fixed a{su} of the same table, with 1, 4 and 16 client
// connections, each keeping calls in flight. Counters: calls/s, p50 and p99 latency (us).
// Also the service's resident memory idle and with the final feed loaded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "../tests/unit/feed_fixture.h"
#include "../tests/unit/private_bus.h"
#include "bus/signature_counts.h"

namespace kestrand {
namespace {

constexpr int calls_in_flight = 8;
constexpr auto run_time = std::chrono::seconds(2);

RecordList final_records() {
  auto records = parse_feed(test::real_feed("2022-03-07"));
  if (!records) throw std::runtime_error("the final feed does not parse");
  return std::move(*records);
}

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

// The peer to compare with: one thread, one plain object callback, a reply built from a fixed
// list of entries (no lock, no copy of a map).
class MinimalService {
 public:
  MinimalService(const testing::PrivateBus& bus, const CountsMap& table)
      : table_(table.begin(), table.end()), bus_(bus.connect()) {
    sd_bus_slot* slot = nullptr;
    sd_bus_add_object(bus_.get(), &slot, "/org/brevink/Minimal", &MinimalService::handle, this);
    slot_.reset(slot);
    sd_bus_request_name(bus_.get(), "org.brevink.Minimal", 0);
    thread_ = std::thread([this] {
      while (!stop_) {
        const int r = sd_bus_process(bus_.get(), nullptr);
        if (r < 0) return;
        if (r == 0) sd_bus_wait(bus_.get(), 50'000);
      }
    });
  }
  ~MinimalService() {
    stop_ = true;
    thread_.join();
  }

 private:
  static int handle(sd_bus_message* call, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<MinimalService*>(userdata);
    sd_bus_message* raw = nullptr;
    sd_bus_message_new_method_return(call, &raw);
    BusMessagePtr reply(raw);
    sd_bus_message_open_container(reply.get(), 'a', "{su}");
    for (const auto& [key, value] : self.table_)
      sd_bus_message_append(reply.get(), "{su}", key.c_str(), value);
    sd_bus_message_close_container(reply.get());
    sd_bus_send(nullptr, reply.get(), nullptr);
    return 1;
  }

  std::vector<std::pair<std::string, std::uint32_t>> table_;
  BusPtr bus_;
  BusSlotPtr slot_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

struct ClientStats {
  std::vector<double> latencies_us;
};

struct InFlight {
  ClientStats* stats;
  std::chrono::steady_clock::time_point sent;
  bool done = false;
};

int on_reply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto& call = *static_cast<InFlight*>(userdata);
  if (sd_bus_message_is_method_error(reply, nullptr)) std::abort();
  call.stats->latencies_us.push_back(
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - call.sent)
          .count());
  call.done = true;
  return 1;
}

// One client connection keeping `calls_in_flight` GetCounts calls outstanding until `deadline`.
void drive_client(const testing::PrivateBus& bus, const char* destination, const char* path,
                  std::chrono::steady_clock::time_point deadline, ClientStats& stats) {
  const BusPtr client = bus.connect();
  std::vector<InFlight> calls(calls_in_flight, InFlight{&stats, {}, true});
  std::vector<BusSlotPtr> slots(calls_in_flight);
  const auto send = [&](std::size_t i) {
    calls[i].done = false;
    calls[i].sent = std::chrono::steady_clock::now();
    sd_bus_slot* slot = nullptr;
    if (sd_bus_call_method_async(client.get(), &slot, destination, path, "org.brevink.Quorvell",
                                 "GetCounts", on_reply, &calls[i], "") < 0)
      std::abort();
    slots[i].reset(slot);
  };
  for (std::size_t i = 0; i < calls.size(); ++i) send(i);
  for (;;) {
    const bool more = std::chrono::steady_clock::now() < deadline;
    bool any_pending = false;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].done && more && slots[i]) send(i);
      if (!calls[i].done) any_pending = true;
    }
    if (!any_pending) return;
    const int r = sd_bus_process(client.get(), nullptr);
    if (r < 0) std::abort();
    if (r == 0) sd_bus_wait(client.get(), 100'000);
  }
}

double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

struct Fixture {
  testing::PrivateBus bus;
  testing::RunningService kestrand{bus};
  std::unique_ptr<MinimalService> minimal;
  Fixture() {
    kestrand.counts.replace(final_records());
    minimal = std::make_unique<MinimalService>(bus, kestrand.counts.copy());
  }
  static Fixture& get() {
    static Fixture fixture;
    return fixture;
  }
};

void BM_GetCounts(benchmark::State& state, bool minimal) {
  Fixture& fixture = Fixture::get();
  const int clients = static_cast<int>(state.range(0));
  const char* destination = minimal ? "org.brevink.Minimal" : "org.brevink.Quorvell";
  const char* path = minimal ? "/org/brevink/Minimal" : "/org/brevink/Quorvell";
  std::vector<ClientStats> stats(static_cast<std::size_t>(clients));
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + run_time;
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
      threads.emplace_back([&, i] {
        drive_client(fixture.bus, destination, path, deadline, stats[static_cast<std::size_t>(i)]);
      });
    for (auto& thread : threads) thread.join();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
  }
  std::vector<double> all;
  for (auto& s : stats) all.insert(all.end(), s.latencies_us.begin(), s.latencies_us.end());
  state.counters["calls_per_s"] = static_cast<double>(all.size()) / seconds;
  state.counters["p50_us"] = percentile(all, 0.50);
  state.counters["p99_us"] = percentile(all, 0.99);
}

void BM_ServiceMemory(benchmark::State& state) {
  long idle = 0, loaded = 0;
  for (auto _ : state) {
    testing::PrivateBus bus;
    idle = rss_kib();
    testing::RunningService service(bus);
    idle = rss_kib();
    // The watch loop keeps the record list of the latest feed and the table built from it.
    std::optional<RecordList> current_records = final_records();
    service.counts.replace(*current_records);
    loaded = rss_kib();
  }
  state.counters["rss_idle_kib"] = static_cast<double>(idle);
  state.counters["rss_loaded_kib"] = static_cast<double>(loaded);
}

}  // namespace
}  // namespace kestrand

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Memory first, in a process that has not loaded anything yet; then each client count with the
  // two services side by side.
  benchmark::RegisterBenchmark("ServiceMemory", kestrand::BM_ServiceMemory)->Iterations(1);
  // Three interleaved rounds: the machine is shared, so compare medians, not single runs.
  for (int round = 1; round <= 3; ++round) {
    for (const int clients : {1, 4, 16}) {
      for (const bool minimal : {false, true}) {
        const std::string name = std::string(minimal ? "GetCounts/minimal" : "GetCounts/kestrand") +
                                 "/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(name.c_str(), kestrand::BM_GetCounts, minimal)
            ->Arg(clients)
            ->Iterations(1)
            ->UseManualTime();
      }
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
