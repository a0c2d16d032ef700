// SPDX-License-Identifier: GPL-3.0-or-later
// kestrand: the process entry. Starts the event loop, puts the service on the session bus, builds
// the HTTP client and runs the watch loop on the main thread until a signal or a fatal stop ends
// it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "bus/bus_connection.h"
#include "fetch/feed_source.h"
#include "http/http_client.h"
#include "main/fatal_stop.h"
#include "main/watch_loop.h"

namespace {

using namespace kestrand;

unsigned available_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return std::max(1u, std::thread::hardware_concurrency());
}

// The event loop: a worker io_context run by one thread per processor (the bus), a pool of threads
// for blocking work (the downloads), and the main thread's own io_context that drives the watch
// loop.
struct Runtime {
  using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;
  static constexpr unsigned kBlockingThreads = 2;

  // The workers' work is the bus, one strand: there is never a second handler to run beside the
  // first. The hint of one says so (Asio keeps its locks): without it Asio wakes another worker
  // to watch the sockets each time one takes a message, and the two threads take turns at every
  // call, which cost GetCounts a third of its CPU time. Every worker still runs handlers.
  asio::io_context workers{1};
  asio::io_context blocking;
  asio::io_context main_loop{1};
  WorkGuard keep_workers{workers.get_executor()};
  WorkGuard keep_blocking{blocking.get_executor()};
  std::vector<std::thread> threads;

  Runtime() {
    // Asio makes a context's reactor (epoll, its eventfd, a timerfd) when the first I/O object or
    // timer needs it. Make those of the contexts that wait on I/O and timers now, so that running
    // out of descriptors fails here and not later in a worker thread.
    asio::steady_timer{workers};
    asio::steady_timer{main_loop};
    try {
      for (unsigned i = available_processors(); i > 0; --i)
        threads.emplace_back([this] { run_guarded(workers); });
      for (unsigned i = kBlockingThreads; i > 0; --i)
        threads.emplace_back([this] { run_guarded(blocking); });
    } catch (...) {
      // A thread could not be made: let those that run end, or unwinding would wait for ever.
      workers.stop();
      blocking.stop();
      for (auto& thread : threads) thread.join();
      throw;
    }
  }
};

// Descriptors 0 to 2 must not be reused by the event loop's own descriptors when the process was
// started with one of them closed: "Updated !" would go into an eventfd. A closed one is taken by
// /dev/null opened read-only, so that writing the lines still fails, as it would have.
void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

// Everything the service keeps for its whole life. It lives in main's frame, which the process
// leaves only through _Exit, so nothing here is torn down under the feet of a worker thread.
struct Service {
  std::unique_ptr<Runtime> runtime;
  WatchState state;
  std::unique_ptr<BusConnection> bus;
  std::optional<HttpClient> client;
  FetchRules rules = service_fetch_rules();
};

// Start-up, then the watch loop; every way out is the fatal stop.
[[noreturn]] void run(Service& service) {
  hold_standard_descriptors();
  std::signal(SIGPIPE, SIG_IGN);
  // libcurl's global state must be set up before any thread starts.
  if (auto curl = init_http_library(); !curl) stop_fatally("", curl.error());

  try {
    service.runtime = std::make_unique<Runtime>();
  } catch (const std::exception& error) {
    stop_fatally("Failed building the Runtime", error.what());
  }
  Runtime& runtime = *service.runtime;

  auto bus = BusConnection::bring_up(runtime.workers, service.state.counts,
                                     [](const BusFailure& lost) { stop_fatally(lost); });
  if (!bus) stop_fatally(bus.error());
  service.bus = std::move(*bus);

  auto client = HttpClient::create(feed_client_options());
  if (!client) stop_fatally("", client.error());
  service.client.emplace(std::move(*client));

  // refresh_page blocks: it runs on the blocking pool while the watch loop awaits it. Named
  // locals only: g++ 12 mishandles temporaries inside a co_await expression.
  auto fetch = [&](WatchState& state) -> asio::awaitable<FetchOutcome> {
    auto download = [&]() -> asio::awaitable<FetchOutcome> {
      co_return refresh_page(*service.client, state.last_modified, state.current_records,
                             service.rules);
    };
    asio::awaitable<FetchOutcome> task =
        asio::co_spawn(runtime.blocking, std::move(download), asio::use_awaitable);
    FetchOutcome outcome = co_await std::move(task);
    co_return outcome;
  };
  auto publish = [&] { return service.bus->publish_counts_updated(); };

  // The loop returns only with the description of what ends the process.
  asio::co_spawn(runtime.main_loop,
                 watch_loop(service.state, WatchTiming{}, fetch, publish, stdout, stderr),
                 [](std::exception_ptr failure, const std::string& description) {
                   if (failure) stop_on(failure);
                   stop_fatally("", description);
                 });
  runtime.main_loop.run();
  stop_fatally("", "the watch loop ended");
}

constexpr std::string_view kHelp =
    "Usage: kestrand [--help | --version]\n"
    "Serve on the D-Bus session bus, as org.brevink.Quorvell, the sponsorships per\n"
    "candidate of the 2022 French presidential election, read from the feed of the\n"
    "Constitutional Council every five minutes (a minute after a failure). D-Bus\n"
    "activation or its systemd user unit starts it; kestrandctl reads its table.\n"
    "\n"
    "It reads no other argument and no configuration file: its settings are the\n"
    "environment's (HTTPS_PROXY, NO_PROXY, SSL_CERT_FILE, DBUS_SESSION_BUS_ADDRESS).\n"
    "\n"
    "Options:\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 101 when it cannot work (no session bus, the name taken, the bus\n"
    "lost); otherwise it runs until a signal ends it. See kestrand(1).\n";

// --help and --version answer and end the process before anything starts; every other argument
// is ignored. Nothing: the service runs.
std::optional<int> answer_arguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const std::string_view text = arg == "--help"      ? kHelp
                                  : arg == "--version" ? "kestrand " KESTRAND_VERSION "\n"
                                                       : std::string_view{};
    if (text.empty()) continue;
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = answer_arguments(argc, argv)) return *answered;
  // Whatever would end the process through std::terminate (an exception thrown where none may
  // be) becomes the fatal stop as well.
  std::set_terminate([] { stop_on(std::current_exception()); });
  Service service;
  try {
    run(service);
  } catch (...) {
    stop_on(std::current_exception());
  }
}
