// SPDX-License-Identifier: GPL-3.0-or-later
// GetCounts side by side, each service in a process of its own on one private dbus-daemon:
//   - the real kestrand, started as a desktop starts it and fed the real final feed of 2022 by a
//     local HTTPS server through a CONNECT proxy (scripts/demo-peers);
//   - a minimal sd-bus service (this binary with --minimal-service) that answers a fixed a{su}
//     of the same table from one thread: no lock, no copy.
// Clients in this process keep calls in flight over 1, 4 and 16 connections, while one more pings
// the service every 20 ms. Counters: calls/s, p50 and p99 latency (us), the service's CPU time
// (us, user and system) and context switches per call, the Ping's p50 and worst latency (us); and
// each service's private memory (RssAnon, KiB) with the table loaded, kestrand's read after its
// "Updated !". The same on a table of 500,000 candidates (one client: a call costs the service
// hundreds of milliseconds there).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "../tests/support/private_bus.h"
#include "bus/bus_handles.h"
#include "bus/counts_interface.h"

namespace kestrand {
namespace {

constexpr int kCallsInFlight = 8;
constexpr auto kPingEvery = std::chrono::milliseconds(20);
constexpr int kLargeTable = 500'000;
constexpr auto kRunTime = std::chrono::seconds(2);
constexpr const char* kMinimalName = "org.brevink.Minimal";
constexpr const char* kMinimalPath = "/org/brevink/Minimal";

using Table = std::vector<std::pair<std::string, std::uint32_t>>;

// CPU time that process `pid` has used so far, in microseconds: user and system.
struct CpuTime {
  double user = 0, system = 0;
};
CpuTime cpu_us(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;  // state .. cmajflt
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  const double tick_us = 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return {utime * tick_us, stime * tick_us};
}

// Context switches of every thread of process `pid` so far, voluntary and not: each is a wake-up
// (or a preemption) that costs the machine more than the work it interrupts.
double context_switches(pid_t pid) {
  double total = 0;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.find("ctxt_switches:") != std::string::npos)
        total += std::stod(line.substr(line.find(':') + 1));
  }
  return total;
}

// A field of /proc/PID/status in KiB ("VmRSS", "RssAnon", ...); -1 when absent.
long status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stol(line.substr(field.size() + 1));
  return -1;
}

// GetCounts of `destination`, as a list of entries.
Table get_counts(sd_bus* bus, const char* destination, const char* path) {
  sd_bus_message* raw = nullptr;
  BusError error;
  if (sd_bus_call_method(bus, destination, path, "org.brevink.Quorvell", "GetCounts", error.get(),
                         &raw, "") < 0)
    throw std::runtime_error(std::string("GetCounts failed: ") + error.get()->message);
  BusMessagePtr reply(raw);
  Table table;
  sd_bus_message_enter_container(reply.get(), 'a', "{su}");
  const char* key = nullptr;
  std::uint32_t value = 0;
  while (sd_bus_message_read(reply.get(), "{su}", &key, &value) > 0) table.emplace_back(key, value);
  return table;
}

// The minimal peer: one thread, one plain object callback, the reply built from a fixed list.
int handle_minimal(sd_bus_message* call, void* userdata, sd_bus_error*) {
  const Table& table = *static_cast<const Table*>(userdata);
  sd_bus_message* raw = nullptr;
  sd_bus_message_new_method_return(call, &raw);
  BusMessagePtr reply(raw);
  sd_bus_message_open_container(reply.get(), 'a', "{su}");
  for (const auto& [key, value] : table)
    sd_bus_message_append(reply.get(), "{su}", key.c_str(), value);
  sd_bus_message_close_container(reply.get());
  sd_bus_send(nullptr, reply.get(), nullptr);
  return 1;
}

[[noreturn]] void run_minimal_service(const char* address) {
  sd_bus* raw = nullptr;
  if (sd_bus_new(&raw) < 0 || sd_bus_set_address(raw, address) < 0 ||
      sd_bus_set_bus_client(raw, 1) < 0 || sd_bus_start(raw) < 0)
    std::_Exit(2);
  BusPtr bus(raw);
  // The same table as kestrand's, taken from it: this process never sees the feed.
  static Table table = get_counts(bus.get(), kBusName, kObjectPath);
  sd_bus_slot* slot = nullptr;
  sd_bus_add_object(bus.get(), &slot, kMinimalPath, handle_minimal, &table);
  sd_bus_request_name(bus.get(), kMinimalName, 0);
  for (;;) {
    const int r = sd_bus_process(bus.get(), nullptr);
    if (r < 0) std::_Exit(0);
    if (r == 0) sd_bus_wait(bus.get(), UINT64_MAX);
  }
}

// A child process, ended by its PID (SIGTERM) when the object goes.
class Child {
 public:
  Child(std::vector<std::string> argv, std::vector<std::string> env, int stdout_fd = -1) {
    pid_ = fork();
    if (pid_ == 0) {
      if (stdout_fd >= 0) dup2(stdout_fd, 1);
      std::vector<char*> args, vars;
      for (auto& a : argv) args.push_back(a.data());
      for (auto& v : env) vars.push_back(v.data());
      args.push_back(nullptr);
      vars.push_back(nullptr);
      execvpe(args[0], args.data(), vars.data());
      _exit(127);
    }
  }
  ~Child() {
    ::kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Reads `fd` until `text` has arrived or 120 s have passed (the service may run under a tool).
void wait_for_output(int fd, std::string_view text) {
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (seen.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("timed out waiting for '" + std::string(text) + "'");
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, 100) != 1) continue;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) throw std::runtime_error("the process ended before '" + std::string(text) + "'");
    seen.append(buffer, static_cast<std::size_t>(n));
  }
}

void wait_for_name(const test::PrivateBus& bus, const char* name) {
  const BusPtr client = bus.connect();
  for (int i = 0; i < 300; ++i) {
    if (sd_bus_get_name_creds(client.get(), name, 0, nullptr) >= 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error(std::string("no owner for ") + name);
}

// `argv` as given, or run under the tool that KESTRAND_BENCH_UNDER names (its words come first),
// e.g. "valgrind --tool=callgrind" to count the instructions of each service.
std::vector<std::string> under_tool(std::vector<std::string> argv) {
  const char* under = std::getenv("KESTRAND_BENCH_UNDER");
  if (under == nullptr) return argv;
  std::vector<std::string> words;
  std::istringstream text(under);
  for (std::string word; text >> word;) words.push_back(word);
  words.insert(words.end(), argv.begin(), argv.end());
  return words;
}

// A feed of `candidates` distinct candidates, one record each, in the reader's array form, written
// into `directory`. Return: its path.
std::filesystem::path write_large_feed(const std::filesystem::path& directory, int candidates) {
  std::filesystem::create_directories(directory);
  const std::filesystem::path path = directory / "large.json";
  std::ofstream feed(path);
  feed << "[";
  for (int i = 0; i < candidates; ++i)
    feed << (i ? "," : "") << R"(["M.","N","P","Maire","C","D","CANDIDATE )" << i << R"(","1"])";
  feed << "]";
  return path;
}

// The peers of one run: the bus, the feed's server and proxy, kestrand with the feed read (the
// final feed of 2022, or a table of kLargeTable candidates), and the minimal service with the same
// table.
struct Services {
  explicit Services(bool large)
      : feed(large
                 ? write_large_feed(bus.directory().parent_path() / "feed", kLargeTable)
                 : std::filesystem::path(KESTRAND_SOURCE_DIR
                                         "/tests/data/feeds/parrainagestotal.2022-03-07.json.xz")) {
    start();
  }

  test::PrivateBus bus;
  std::filesystem::path work = bus.directory().parent_path() / "peers";
  std::filesystem::path feed;
  std::unique_ptr<Child> peers;
  int out[2] = {-1, -1};
  std::unique_ptr<Child> kestrand, minimal;
  long kestrand_anon_kib = 0, minimal_anon_kib = 0;

  void start() {
    peers = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/python3", KESTRAND_SOURCE_DIR "/scripts/demo-peers",
                                 "--feed", feed.string(), "--work", work.string()},
        std::vector<std::string>{"PATH=/usr/bin:/bin"});
    for (int i = 0; i < 300 && !std::filesystem::exists(work / "peers.env"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                    "DBUS_SESSION_BUS_ADDRESS=" + bus.address()};
    std::ifstream peers_env(work / "peers.env");
    for (std::string line; std::getline(peers_env, line);) env.push_back(line);
    if (env.size() != 4) throw std::runtime_error("scripts/demo-peers did not start");
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    kestrand = std::make_unique<Child>(under_tool({KESTRAND_BINARY_DIR "/kestrand"}), env, out[1]);
    close(out[1]);
    wait_for_output(out[0], "Updated !\n");
    kestrand_anon_kib = status_kib(kestrand->pid(), "RssAnon");
    minimal = std::make_unique<Child>(under_tool({std::filesystem::read_symlink("/proc/self/exe"),
                                                  "--minimal-service", bus.address()}),
                                      std::vector<std::string>{});
    wait_for_name(bus, kMinimalName);
    minimal_anon_kib = status_kib(minimal->pid(), "RssAnon");
  }
  ~Services() { close(out[0]); }

  static Services& get(bool large) {
    if (large) {
      static Services services(true);
      return services;
    }
    static Services services(false);
    return services;
  }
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

// One client connection keeping `kCallsInFlight` GetCounts calls outstanding until `deadline`.
void drive_client(const test::PrivateBus& bus, const char* destination, const char* path,
                  std::chrono::steady_clock::time_point deadline, ClientStats& stats) {
  const BusPtr client = bus.connect();
  std::vector<InFlight> calls(kCallsInFlight, InFlight{&stats, {}, true});
  std::vector<BusSlotPtr> slots(kCallsInFlight);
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

// Pings `destination` every kPingEvery until `deadline`: how long other calls wait behind
// GetCounts.
void drive_pinger(const test::PrivateBus& bus, const char* destination, const char* path,
                  std::chrono::steady_clock::time_point deadline, ClientStats& stats) {
  const BusPtr client = bus.connect();
  while (std::chrono::steady_clock::now() < deadline) {
    const auto sent = std::chrono::steady_clock::now();
    BusError error;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(client.get(), destination, path, "org.freedesktop.DBus.Peer", "Ping",
                           error.get(), &reply, "") < 0)
      std::abort();
    sd_bus_message_unref(reply);
    stats.latencies_us.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - sent).count());
    std::this_thread::sleep_until(sent + kPingEvery);
  }
}

double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

void BM_GetCounts(benchmark::State& state, bool minimal, bool large) {
  Services& services = Services::get(large);
  const int clients = static_cast<int>(state.range(0));
  const char* destination = minimal ? kMinimalName : kBusName;
  const char* path = minimal ? kMinimalPath : kObjectPath;
  std::vector<ClientStats> stats(static_cast<std::size_t>(clients));
  ClientStats pings;
  const pid_t service = (minimal ? services.minimal : services.kestrand)->pid();
  double seconds = 0, switches = 0;
  CpuTime service_cpu;
  for (auto _ : state) {
    const CpuTime cpu_before = cpu_us(service);
    const double switches_before = context_switches(service);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + kRunTime;
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
      threads.emplace_back([&, i] {
        drive_client(services.bus, destination, path, deadline, stats[static_cast<std::size_t>(i)]);
      });
    threads.emplace_back([&] { drive_pinger(services.bus, destination, path, deadline, pings); });
    for (auto& thread : threads) thread.join();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    switches = context_switches(service) - switches_before;
    const CpuTime cpu_after = cpu_us(service);
    service_cpu = {cpu_after.user - cpu_before.user, cpu_after.system - cpu_before.system};
    state.SetIterationTime(seconds);
  }
  std::vector<double> all;
  for (auto& s : stats) all.insert(all.end(), s.latencies_us.begin(), s.latencies_us.end());
  state.counters["calls_per_s"] = static_cast<double>(all.size()) / seconds;
  state.counters["p50_us"] = percentile(all, 0.50);
  state.counters["p99_us"] = percentile(all, 0.99);
  // What a call costs the service, whatever else the machine is doing.
  const auto calls = static_cast<double>(all.size());
  state.counters["user_us_per_call"] = service_cpu.user / calls;
  state.counters["sys_us_per_call"] = service_cpu.system / calls;
  state.counters["switches_per_call"] = switches / calls;
  state.counters["ping_p50_us"] = percentile(pings.latencies_us, 0.50);
  state.counters["ping_max_us"] = percentile(pings.latencies_us, 1.0);
}

void BM_ServiceMemory(benchmark::State& state, bool large) {
  Services& services = Services::get(large);
  for (auto _ : state) {
  }
  state.counters["kestrand_rss_anon_kib"] = static_cast<double>(services.kestrand_anon_kib);
  state.counters["minimal_rss_anon_kib"] = static_cast<double>(services.minimal_anon_kib);
}

}  // namespace
}  // namespace kestrand

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--minimal-service")
    kestrand::run_minimal_service(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("ServiceMemory", kestrand::BM_ServiceMemory, false)->Iterations(1);
  // Three interleaved rounds: the machine is shared, so compare medians, not single runs.
  for (int round = 1; round <= 3; ++round) {
    for (const int clients : {1, 4, 16}) {
      for (const bool minimal : {false, true}) {
        const std::string name = std::string(minimal ? "GetCounts/minimal" : "GetCounts/kestrand") +
                                 "/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(name.c_str(), kestrand::BM_GetCounts, minimal, false)
            ->Arg(clients)
            ->Iterations(1)
            ->UseManualTime();
      }
    }
  }
  benchmark::RegisterBenchmark("ServiceMemory/large", kestrand::BM_ServiceMemory, true)
      ->Iterations(1);
  for (int round = 1; round <= 3; ++round) {
    for (const bool minimal : {false, true}) {
      const std::string name =
          std::string(minimal ? "GetCounts500k/minimal" : "GetCounts500k/kestrand") +
          "/round:" + std::to_string(round);
      benchmark::RegisterBenchmark(name.c_str(), kestrand::BM_GetCounts, minimal, true)
          ->Arg(1)
          ->Iterations(1)
          ->UseManualTime();
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
