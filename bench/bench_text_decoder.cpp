// decode_body on the real final feed: the UTF-8 hand-through (validation only) and a windows-1252
// decode of the same bytes. The feed is read from KESTRAND_FEED or from shared/ beside the repo.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "feed/utf8.h"
#include "fetch/text_decoder.h"

namespace {

const std::string& feed() {
  static const std::string bytes = [] {
    std::filesystem::path path;
    if (const char* env = std::getenv("KESTRAND_FEED")) {
      path = env;
    } else {
      path = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
             "shared/data/feeds/parrainagestotal.2022-03-07.json";
    }
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

void decode_feed(benchmark::State& state, std::optional<std::string_view> content_type) {
  if (feed().empty()) {
    state.SkipWithError("feed not found; set KESTRAND_FEED");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::string body = feed();
    state.ResumeTiming();
    kestrand::DecodedText text = kestrand::decode_body(std::move(body), content_type);
    benchmark::DoNotOptimize(text.storage.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * feed().size()));
}

void BM_DecodeBodyUtf8HandThrough(benchmark::State& state) {
  decode_feed(state, "application/json; charset=utf-8");
}
BENCHMARK(BM_DecodeBodyUtf8HandThrough)->Unit(benchmark::kMicrosecond);

void BM_DecodeBodyWindows1252(benchmark::State& state) {
  decode_feed(state, "application/json; charset=windows-1252");
}
BENCHMARK(BM_DecodeBodyWindows1252)->Unit(benchmark::kMicrosecond);

void BM_ValidUtf8Prefix(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kestrand::valid_utf8_prefix(feed()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * feed().size()));
}
BENCHMARK(BM_ValidUtf8Prefix)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
