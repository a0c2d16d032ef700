// decode_body on the real final feed: the UTF-8 hand-through (validation only) and a windows-1252
// decode of the same bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "../tests/support/feed_fixture.h"
#include "text/text_decoder.h"
#include "text/utf8.h"

namespace {

const std::string& feed() {
  static const std::string bytes = kestrand::test::real_feed("2022-03-07");
  return bytes;
}

// Each iteration hands decode_body a fresh copy to consume, made while the clock is paused so that
// only the decoding and the release of its result are timed.
void decode_feed(benchmark::State& state, std::optional<std::string_view> charset) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string body = feed();
    state.ResumeTiming();
    kestrand::DecodedText text = kestrand::decode_body(std::move(body), charset);
    benchmark::DoNotOptimize(text.storage.data());
    // Together with the escaped pointer above, this keeps the compiler from discarding the writes
    // to the decoded text.
    benchmark::ClobberMemory();
  }
  // Counts input bytes, even where the decoded text has another length.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * feed().size()));
}

void BM_DecodeBodyUtf8HandThrough(benchmark::State& state) {
  decode_feed(state, "utf-8");
}
BENCHMARK(BM_DecodeBodyUtf8HandThrough)->Unit(benchmark::kMicrosecond);

void BM_DecodeBodyWindows1252(benchmark::State& state) {
  decode_feed(state, "windows-1252");
}
BENCHMARK(BM_DecodeBodyWindows1252)->Unit(benchmark::kMicrosecond);

// Reads the shared feed in place, without a copy or pause, which gives a figure to hold against
// the hand-through.
void BM_ValidUtf8Prefix(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kestrand::valid_utf8_prefix(feed()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * feed().size()));
}
BENCHMARK(BM_ValidUtf8Prefix)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
