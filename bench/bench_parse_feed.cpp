// SPDX-License-Identifier: GPL-3.0-or-later
// parse_feed + build_counts against simdjson On-Demand doing the same job (every record's eight
// fields into owned text, then the counts per candidate), on the real final feed and on a
// synthetic feed about 100 times larger. Prints MB/s of both and their ratio, and the memory the
// record list takes. KESTRAND_BENCH_WRITE_LARGE=PATH also writes the large feed there.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "../tests/support/feed_fixture.h"
#include "counts/counts_map.h"
#include "feed/feed_body.h"
#include "feed/parse_feed.h"

namespace {

using kestrand::CountsMap;

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '\'') {
      out += "\\u0027";  // as the server writes it
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  out += '"';
}

// The real feed's shape and words: each synthetic record takes every field from a randomly
// chosen real record, so names, offices, places and candidates mix as French text does.
std::string synthetic_feed(const kestrand::RecordList& real, std::size_t records) {
  // Entry f here names entry f of the values array in the loop below, so the two lists must keep
  // the same order.
  static constexpr const char* kKeys[] = {
      "Civilite",        "Nom",         "Prenom",   "Mandat",
      "Circonscription", "Departement", "Candidat", "DatePublication"};
  // The fixed seed repeats the same draws on every run with the same standard library, so timings
  // of separate runs are for the same text.
  std::mt19937_64 random(20220307);
  // Both bounds are inclusive. The list must not be empty, or size() - 1 would wrap round to a
  // huge index.
  std::uniform_int_distribution<std::size_t> pick(0, real.size() - 1);
  std::string out = "\xEF\xBB\xBF[";
  // 270 bytes per record is an estimate; a longer text still fits, at the price of a reallocation.
  out.reserve(records * 270);
  for (std::size_t i = 0; i < records; ++i) {
    // Three draws make one record. Office, constituency and department all come from c, so an
    // office keeps its real place, while the first name and the candidate come from b.
    const kestrand::Signature& a = real[pick(random)];
    const kestrand::Signature& b = real[pick(random)];
    const kestrand::Signature& c = real[pick(random)];
    const std::string_view values[] = {
        a.Civilite,        a.Nom,         b.Prenom,   c.Mandat,
        c.Circonscription, c.Departement, b.Candidat, a.DatePublication};
    out += i == 0 ? "\n  {" : ",\n  {";
    for (int f = 0; f < 8; ++f) {
      out += f == 0 ? "\n    \"" : ",\n    \"";
      out += kKeys[f];
      out += "\": ";
      append_json_string(out, values[f]);
    }
    out += "\n  }";
  }
  out += "\n]";
  return out;
}

struct Inputs {
  std::string real;
  std::string large;
};

// Built on the first call and shared from then on. main makes that call before any benchmark runs,
// so parsing and synthesis stay out of the timings.
const Inputs& inputs() {
  static const Inputs data = [] {
    Inputs in;
    in.real = kestrand::test::real_feed("2022-03-07");
    const auto list = kestrand::parse_feed(in.real);
    if (!list) throw std::runtime_error(to_string(list.error()));
    in.large = synthetic_feed(*list, list->size() * 100);
    if (const char* path = std::getenv("KESTRAND_BENCH_WRITE_LARGE")) {
      std::FILE* file = std::fopen(path, "wb");
      if (file == nullptr ||
          std::fwrite(in.large.data(), 1, in.large.size(), file) != in.large.size())
        throw std::runtime_error("cannot write the large feed");
      std::fclose(file);
    }
    return in;
  }();
  return data;
}

const std::string& input(int which) {
  return which == 0 ? inputs().real : inputs().large;
}

void kestrand_reader(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  std::size_t list_bytes = 0, field_bytes = 0, records = 0;
  for (auto _ : state) {
    auto list = kestrand::parse_feed(text);
    if (!list) {
      state.SkipWithError(to_string(list.error()).c_str());
      return;
    }
    // Counting is inside the timed loop because the simdjson benchmark counts there too; the ratio
    // printed at the end relies on both doing equal work.
    CountsMap counts = kestrand::build_counts(*list);
    benchmark::DoNotOptimize(counts);
    list_bytes = list->allocated_bytes();
    field_bytes = list->text().size();
    records = list->size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["records"] = static_cast<double>(records);
  state.counters["list_MB"] = static_cast<double>(list_bytes) / 1e6;
  state.counters["field_text_MB"] = static_cast<double>(field_bytes) / 1e6;
  // Bytes the list allocates beyond the field text itself: 1,500,000 allocated for 1,000,000 of
  // text in 5,000 records gives 100 per record. No records gives 0 instead of a division by zero.
  state.counters["overhead_B_per_record"] =
      records ? static_cast<double>(list_bytes - field_bytes) / static_cast<double>(records) : 0;
}

// The way a download reads it (FeedBody): the bytes in pieces of 16 KiB, as libcurl hands them,
// decoded on the giving thread and read on a thread of its own beside it, the size announced.
void kestrand_feed_body(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  constexpr std::size_t kPiece = std::size_t{16} << 10;
  for (auto _ : state) {
    kestrand::FeedBody body(std::nullopt, text.size());
    // substr cuts the last piece short: 40,000 bytes arrive as 16,384, 16,384 and 7,232.
    for (std::size_t at = 0; at < text.size(); at += kPiece)
      body.take(std::string_view(text).substr(at, kPiece));
    // finish() is called on an rvalue and ends the body's use, so each iteration makes a new one.
    // No counts are built here, so this rate doesn't compare directly with the other two
    // benchmarks.
    auto list = std::move(body).finish();
    if (!list) {
      state.SkipWithError(to_string(list.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The strings own their text because the views simdjson returns point into the parser's buffer,
// which the next parse reuses.
struct OwnedSignature {
  std::string Civilite, Nom, Prenom, Mandat, Circonscription, Departement, Candidat,
      DatePublication;
};

void simdjson_ondemand(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  std::string_view body = text;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  // On-Demand may read past the end of its input, so it needs a padded copy. The copy is made
  // once, outside the timed loop.
  const simdjson::padded_string padded(body);
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    std::vector<OwnedSignature> records;
    // A guess meant to avoid regrowth: at about 270 bytes a record it reserves roughly twice the
    // slots needed.
    records.reserve(text.size() / 128 + 16);
    simdjson::ondemand::document doc = parser.iterate(padded);
    for (simdjson::ondemand::object object : doc.get_array()) {
      OwnedSignature& r = records.emplace_back();
      for (auto field : object) {
        const std::string_view key = field.unescaped_key();
        const std::string_view value = field.value().get_string();
        if (key == "Civilite")
          r.Civilite = value;
        else if (key == "Nom")
          r.Nom = value;
        else if (key == "Prenom")
          r.Prenom = value;
        else if (key == "Mandat")
          r.Mandat = value;
        else if (key == "Circonscription")
          r.Circonscription = value;
        else if (key == "Departement")
          r.Departement = value;
        else if (key == "Candidat")
          r.Candidat = value;
        else if (key == "DatePublication")
          r.DatePublication = value;
      }
    }
    CountsMap counts;
    // Remembers the last candidate so that a run of equal names costs one map lookup: A, A, B, A
    // takes three lookups and ends with A = 3, B = 1. The count pointer is renewed at each lookup,
    // so it is never used after a later insertion.
    const std::string* last_name = nullptr;
    std::uint32_t* last_count = nullptr;
    for (const OwnedSignature& r : records) {
      if (last_name == nullptr || r.Candidat != *last_name) {
        last_count = &counts[r.Candidat];
        last_name = &r.Candidat;
      }
      ++*last_count;
    }
    benchmark::DoNotOptimize(counts);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Arg picks the input, 0 for real and 1 for synthetic. Arg and MinTime both become part of the
// benchmark's name, which main looks up; change them together.
BENCHMARK(kestrand_reader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);
// Wall time, because part of the work runs on another thread, which the main thread's CPU time
// would miss.
BENCHMARK(kestrand_feed_body)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();
BENCHMARK(simdjson_ondemand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);

// Keeps each run's throughput so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Leaves out aggregates such as mean and median, which appear when repetitions are asked
      // for.
      if (run.run_type != Run::RT_Iteration) continue;
      const auto found = run.counters.find("bytes_per_second");
      if (found != run.counters.end()) rates[run.benchmark_name()] = found->second.value / 1e6;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("inputs: real final feed %.2f MB, synthetic feed %.1f MB\n",
              static_cast<double>(inputs().real.size()) / 1e6,
              static_cast<double>(inputs().large.size()) / 1e6);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const char* names[] = {"real", "synthetic"};
  for (int which = 0; which < 2; ++which) {
    // Must match the names the library generates from the registrations above, or the lookup finds
    // nothing and the line is left out.
    const std::string arg = which == 0 ? "/0/min_time:2.000" : "/1/min_time:2.000";
    const auto ours = reporter.rates.find(std::string("kestrand_reader").append(arg));
    const auto peer = reporter.rates.find(std::string("simdjson_ondemand").append(arg));
    // A benchmark excluded by a command-line filter has no rate, so its comparison is skipped.
    if (ours == reporter.rates.end() || peer == reporter.rates.end()) continue;
    // A ratio above 1 means kestrand is faster: 900 against 600 MB/s prints 1.50.
    std::printf("%-9s kestrand %8.1f MB/s  simdjson %8.1f MB/s  ratio %.2f\n", names[which],
                ours->second, peer->second, ours->second / peer->second);
  }
  benchmark::Shutdown();
  return 0;
}
