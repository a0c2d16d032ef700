// kestrand: the process entry. Starts the event loop, puts the service on the session bus, builds
// the HTTP client and runs the watch loop on the main thread until a signal or a fatal stop ends
// it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include "bus/bus_connection.h"
#include "fetch/http_client.h"
#include "main/watch_loop.h"

namespace {

using namespace kestrand;

// Why the process stops: the condition's own text (may be empty) and the underlying error.
struct FatalStop {
  std::string message;
  std::string description;
};

unsigned available_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return std::max(1u, std::thread::hardware_concurrency());
}

// The event loop: a worker io_context run by one thread per processor (the bus and the HTTP
// client's connection work), a pool for blocking work, and the main thread's own io_context that
// drives the watch loop.
struct Runtime {
  asio::io_context workers;
  asio::executor_work_guard<asio::io_context::executor_type> keep_running{workers.get_executor()};
  asio::thread_pool blocking{2};
  asio::io_context main_loop{1};
  std::vector<std::thread> threads;

  Runtime() {
    try {
      for (unsigned i = available_processors(); i > 0; --i)
        threads.emplace_back([this] { workers.run(); });
    } catch (...) {
      workers.stop();
      for (auto& thread : threads) thread.join();
      throw;
    }
  }
};

// Everything the service keeps for its whole life. It lives in main's frame, which the process
// leaves only through _Exit, so nothing here is torn down under the feet of a worker thread.
struct Service {
  std::unique_ptr<Runtime> runtime;
  WatchState state;
  std::unique_ptr<BusConnection> bus;
  std::optional<HttpClient> client;
};

// Start-up, then the watch loop. Return: why the process must stop.
FatalStop run(Service& service) {
  std::signal(SIGPIPE, SIG_IGN);
  // libcurl's global state must be set up before any thread starts.
  if (auto curl = init_http_library(); !curl) return {"", curl.error()};

  try {
    service.runtime = std::make_unique<Runtime>();
  } catch (const std::exception& error) {
    return {"Failed building the Runtime", error.what()};
  }
  Runtime& runtime = *service.runtime;

  auto bus = BusConnection::bring_up(runtime.workers, service.state.counts);
  if (!bus) return {bus.error().message, bus.error().description};
  service.bus = std::move(*bus);

  auto client = HttpClient::create();
  if (!client) return {"", client.error()};
  service.client.emplace(std::move(*client));

  auto fetch = [&](WatchState& state) -> asio::awaitable<FetchOutcome> {
    co_return co_await asio::co_spawn(
        runtime.blocking,
        [&]() -> asio::awaitable<FetchOutcome> {
          co_return refresh_page(*service.client, state.last_modified, state.current_records);
        },
        asio::use_awaitable);
  };
  auto publish = [&] { return service.bus->publish_counts_updated(); };

  std::optional<FatalStop> stop;
  asio::co_spawn(runtime.main_loop,
                 watch_loop(service.state, WatchTiming{}, fetch, publish, stdout, stderr),
                 [&](std::exception_ptr failure, std::string description) {
                   if (failure) {
                     try {
                       std::rethrow_exception(failure);
                     } catch (const std::exception& error) {
                       description = error.what();
                     }
                   }
                   stop = FatalStop{"", std::move(description)};
                 });
  runtime.main_loop.run();
  return stop.value_or(FatalStop{"", "the watch loop ended"});
}

}  // namespace

int main() {
  Service service;
  const FatalStop stop = run(service);
  if (stop.message.empty())
    std::fprintf(stderr, "%s\n", stop.description.c_str());
  else
    std::fprintf(stderr, "%s: %s\n", stop.message.c_str(), stop.description.c_str());
  std::fflush(stderr);
  // Worker threads may still be inside the bus or the HTTP client: leave without running
  // destructors.
  std::_Exit(101);
}
