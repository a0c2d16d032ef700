// SPDX-License-Identifier: GPL-3.0-or-later
// Test driver for the fetch: builds an HttpClient and calls refresh_page several times in a row,
// as the watch loop would without its waits, printing one line per outcome on stdout:
//   <Updated|Unchanged|Failed|Rejected|Refused> records=<n|none> last_modified=<unix seconds|none>
//   [offset=<seconds>] [first=<hex of the first record's Candidat>]
//   [ms=<elapsed> peak_kib=<VmHWM> connected_ms=.. secured_ms=.. first_byte_ms=.. done_ms=..]
//   [: <description or read error>]
// (the last four: when the last hop's phases ended, from its start, as libcurl measures them).
// --discard: each call only downloads, the body thrown away as it arrives ("Downloaded" or
// "Failed"). --pause: before each call after the first, waits for a line on standard input.
// Usage: fetch_probe [--calls N] [--url URL] [--connect-timeout S] [--stall-timeout S] [--time]
//                    [--download-deadline S] [--first-candidate] [--discard] [--pause]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "fetch/feed_source.h"
#include "fetch/refresh_page.h"
#include "http/http_client.h"

namespace {

struct Line {
  std::string name;
  std::string detail;
};

// Joins lambdas into one callable by inheriting from each and exposing every operator(), so that
// std::visit chooses the lambda by the type of the alternative.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// There is no catch-all lambda, so an alternative added to FetchOutcome needs a lambda of its own
// here.
Line describe(const kestrand::FetchOutcome& outcome) {
  return std::visit(Overloaded{
                        [](const kestrand::Updated&) {
                          return Line{"Updated", ""};
                        },
                        [](const kestrand::Unchanged&) {
                          return Line{"Unchanged", ""};
                        },
                        [](const kestrand::Failed& failed) {
                          return Line{"Failed", failed.description};
                        },
                        [](const kestrand::Rejected& rejected) {
                          return Line{"Rejected", kestrand::to_string(rejected.error)};
                        },
                        [](const kestrand::Refused& refused) {
                          return Line{"Refused", refused.reason};
                        },
                    },
                    outcome);
}

// The peak resident memory of this process image (VmHWM), which, unlike getrusage, does not count
// what the parent had before exec.
std::string peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // substr(6) drops the label, and std::stol skips the padding and stops at the unit: "VmHWM:
    // 5120 kB" gives "5120".
    if (line.starts_with("VmHWM:")) return std::to_string(std::stol(line.substr(6)));
  }
  return "unknown";
}

// One download whose body is thrown away as it arrives: the fetch without reading.
kestrand::FetchOutcome download(kestrand::HttpClient& client) {
  auto response = client.get(
      [](const kestrand::ResponseHead&) -> kestrand::BodySink { return [](std::string_view) {}; });
  if (!response) return kestrand::Failed{response.error()};
  return kestrand::Updated{};
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 1;
  bool timed = false;
  bool first_candidate = false;
  bool discard = false;
  bool pause = false;
  kestrand::HttpClientOptions options = kestrand::feed_client_options();
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "fetch_probe: %s needs a value\n", argv[i]);
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--calls") {
      calls = std::stoi(next());
    } else if (arg == "--url") {
      options.url = next();
    } else if (arg == "--connect-timeout") {
      options.connect_timeout = std::chrono::seconds(std::stoi(next()));
    } else if (arg == "--stall-timeout") {
      options.stall_timeout = std::chrono::seconds(std::stoi(next()));
    } else if (arg == "--download-deadline") {
      options.download_deadline = std::chrono::seconds(std::stoi(next()));
    } else if (arg == "--time") {
      timed = true;
    } else if (arg == "--first-candidate") {
      first_candidate = true;
    } else if (arg == "--discard") {
      discard = true;
    } else if (arg == "--pause") {
      pause = true;
    } else {
      std::fprintf(stderr, "fetch_probe: unknown argument %s\n", argv[i]);
      return 2;
    }
  }

  auto curl = kestrand::init_http_library();
  if (!curl) {
    std::fprintf(stderr, "fetch_probe: %s\n", curl.error().c_str());
    return 1;
  }
  auto client = kestrand::HttpClient::create(options);
  if (!client) {
    std::fprintf(stderr, "fetch_probe: %s\n", client.error().c_str());
    return 1;
  }
  std::optional<kestrand::HttpDate> last_modified;
  std::optional<kestrand::RecordList> current_records;
  for (int call = 0; call < calls; ++call) {
    if (pause && call > 0) {
      std::string ignored;
      if (!std::getline(std::cin, ignored)) return 0;
    }
    auto start = std::chrono::steady_clock::now();
    kestrand::FetchOutcome outcome =
        discard ? download(*client)
                : kestrand::refresh_page(*client, last_modified, current_records);
    auto elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    Line line = describe(outcome);
    if (discard && std::holds_alternative<kestrand::Updated>(outcome)) line.name = "Downloaded";
    std::string text = line.name;
    text += " records=" + (current_records ? std::to_string(current_records->size()) : "none");
    text +=
        " last_modified=" + (last_modified ? std::to_string(last_modified->unix_seconds) : "none");
    if (last_modified) text += " offset=" + std::to_string(last_modified->offset_seconds);
    if (first_candidate && current_records && !current_records->empty()) {
      text += " first=";
      for (unsigned char c : (*current_records)[0].Candidat) {
        constexpr char kDigits[] = "0123456789abcdef";
        text += kDigits[c >> 4];
        text += kDigits[c & 15];
      }
    }
    if (timed) {
      text += " ms=" + std::to_string(elapsed.count()) + " peak_kib=" + peak_kib();
      const kestrand::TransferTimes times = client->last_times();
      const auto ms = [](std::chrono::microseconds t) { return std::to_string(t.count() / 1e3); };
      text += " connected_ms=" + ms(times.connected) + " secured_ms=" + ms(times.secured) +
              " first_byte_ms=" + ms(times.first_byte) + " done_ms=" + ms(times.done);
    }
    if (!line.detail.empty()) text += " : " + line.detail;
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
  return 0;
}
