// SPDX-License-Identifier: GPL-3.0-or-later
// BodyDecoder on the real final feed, in pieces as a download comes: the UTF-8 hand-through
// (validation only) and a windows-1252 decode of the same bytes.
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

// Counts the text, as a reader would look at it.
struct Counted : kestrand::TextSink {
  std::size_t bytes = 0;
  void take(std::string_view text) override { bytes += text.size(); }
};

// The feed decoded in pieces of 16 KiB, as the HTTP client hands a download on.
void decode_feed(benchmark::State& state, std::optional<std::string_view> charset) {
  constexpr std::size_t kPiece = 16 << 10;
  const std::string_view body = feed();
  for (auto _ : state) {
    kestrand::BodyDecoder decoder(charset);
    Counted sink;
    for (std::size_t at = 0; at < body.size(); at += kPiece) {
      decoder.decode(body.substr(at, kPiece), sink);
    }
    decoder.finish(sink);
    benchmark::DoNotOptimize(sink.bytes);
  }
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
