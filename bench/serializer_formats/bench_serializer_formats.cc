// Stream compression speed: CompressStream and DecompressStream on a fixed
// mixed corpus (prose-like text, JSON records, bytes that are already
// compressed), each beside zlib's own one-call compress2/uncompress at the
// same level in the same run, and a table of MB/s with the ratio at the end.
// The goal: within 10% of zlib on the mixed corpus.
//
//   bench_serializer_formats [--smoke] [--benchmark_min_time=...]
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/stream_utils.h"

namespace orv {
namespace {

struct TCorpus {
  std::string name;
  std::string data;
  std::string packed;  // data at level 1, for the decompression runs
};

std::uint64_t gSeed = 0x2545F4914F6CDD1D;
std::uint64_t Next() {
  gSeed ^= gSeed << 13;
  gSeed ^= gSeed >> 7;
  gSeed ^= gSeed << 17;
  return gSeed;
}

std::string Prose(std::size_t size) {
  static const char* const kWords[] = {
      "the",      "document", "record",  "class",    "server", "invoice", "customer", "order",
      "of",       "and",      "storage", "version",  "file",   "with",    "is",       "a",
      "delivery", "contract", "signed",  "approved", "by",     "on",      "for",      "total"};
  std::string text;
  while (text.size() < size) {
    text += kWords[Next() % std::size(kWords)];
    text += Next() % 12 == 0 ? ".\r\n" : " ";
  }
  text.resize(size);
  return text;
}

std::string JsonRecords(std::size_t size) {
  std::string text = "{\"success\":true,\"results\":[";
  char line[256];
  while (text.size() < size) {
    std::snprintf(line, sizeof line,
                  "{\"ID\":\"%016llX%016llX\",\"STATUS\":%d,\"NAME\":\"Invoice %llu\","
                  "\"AMOUNT\":\"%llu.%02llu\",\"ACTIVE\":%s,\"CDAT\":\"2024-%02llu-%02lluT10:00:00.000Z\"},",
                  static_cast<unsigned long long>(Next()), static_cast<unsigned long long>(Next()),
                  static_cast<int>(Next() % 4), static_cast<unsigned long long>(Next() % 100000),
                  static_cast<unsigned long long>(Next() % 100000),
                  static_cast<unsigned long long>(Next() % 100), Next() % 2 ? "true" : "false",
                  static_cast<unsigned long long>(1 + Next() % 12),
                  static_cast<unsigned long long>(1 + Next() % 28));
    text += line;
  }
  text.resize(size);
  return text;
}

std::string ZCompress(const std::string& data, int level) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(data.data()), data.size(), level) != Z_OK)
    std::abort();
  out.resize(size);
  return out;
}

std::vector<TCorpus>& Corpora() {
  static std::vector<TCorpus> corpora = [] {
    std::vector<TCorpus> c;
    c.push_back({"text", Prose(8u << 20), {}});
    c.push_back({"json", JsonRecords(8u << 20), {}});
    // Bytes that are already compressed: deflate output of other text.
    std::string compressed;
    while (compressed.size() < (4u << 20)) compressed += ZCompress(Prose(4u << 20), 9);
    compressed.resize(4u << 20);
    c.push_back({"compressed", compressed, {}});
    c.push_back({"mixed", c[0].data + c[1].data + c[2].data, {}});
    for (TCorpus& corpus : c) corpus.packed = ZCompress(corpus.data, 1);
    return c;
  }();
  return corpora;
}

void BM_CompressStream(benchmark::State& state) {
  const TCorpus& corpus = Corpora()[static_cast<std::size_t>(state.range(0))];
  TStringStream source(corpus.data);
  for (auto _ : state) {
    TMemoryStream destination;
    CompressStream(&source, destination);
    benchmark::DoNotOptimize(destination.Memory());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.data.size()));
  state.SetLabel(corpus.name);
}

void BM_ZlibCompress2(benchmark::State& state) {
  const TCorpus& corpus = Corpora()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    std::string out = ZCompress(corpus.data, 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.data.size()));
  state.SetLabel(corpus.name);
}

void BM_DecompressStream(benchmark::State& state) {
  const TCorpus& corpus = Corpora()[static_cast<std::size_t>(state.range(0))];
  TStringStream source(corpus.packed);
  for (auto _ : state) {
    source.SetPosition(0);
    TMemoryStream destination;
    DecompressStream(&source, destination);
    benchmark::DoNotOptimize(destination.Memory());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.data.size()));
  state.SetLabel(corpus.name);
}

void BM_ZlibUncompress(benchmark::State& state) {
  const TCorpus& corpus = Corpora()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    // The size is known to the caller of uncompress; the buffer is made per
    // run, as the stream helper makes its stream.
    std::string out(corpus.data.size(), '\0');
    uLongf size = out.size();
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                   reinterpret_cast<const Bytef*>(corpus.packed.data()), corpus.packed.size()) != Z_OK)
      state.SkipWithError("uncompress failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.data.size()));
  state.SetLabel(corpus.name);
}

// Ours and zlib's alternate corpus by corpus, and each is measured five
// times: the median is what counts. The machine's memory state drifts
// between runs (fresh pages cost), and interleaving keeps that drift from
// landing on one side only. A smoke run registers ours alone, once.
void Register(bool smoke) {
  const std::pair<const char*, void (*)(benchmark::State&)> kinds[] = {
      {"BM_CompressStream", BM_CompressStream},
      {"BM_ZlibCompress2", BM_ZlibCompress2},
      {"BM_DecompressStream", BM_DecompressStream},
      {"BM_ZlibUncompress", BM_ZlibUncompress}};
  for (std::int64_t corpus = 0; corpus < 4; ++corpus)
    for (const auto& [name, function] : kinds) {
      if (smoke && std::string_view(name).starts_with("BM_Zlib")) continue;
      auto* benchmark = benchmark::RegisterBenchmark(name, function)->Arg(corpus);
      benchmark->Unit(benchmark::kMillisecond);
      if (!smoke) benchmark->Repetitions(5)->ReportAggregatesOnly(true);
    }
}

// Keeps the console output and remembers MB/s of every run by name and
// corpus.
class TCollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      const auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end())
        rates[{run.run_name.function_name, run.report_label}] = it->second.value / 1e6;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::pair<std::string, std::string>, double> rates;
};

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  using namespace orv;
  bench::TCommandLine commandLine(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const TCorpus& c : Corpora())
    std::printf("%-10s %6.1f MB, %5.1f%% at level 1\n", c.name.c_str(),
                static_cast<double>(c.data.size()) / 1e6,
                100.0 * static_cast<double>(c.packed.size()) / static_cast<double>(c.data.size()));
  std::printf("\n");

  Register(commandLine.Smoke());
  TCollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (commandLine.Smoke()) {
    benchmark::Shutdown();
    return commandLine.ExitCode();
  }

  std::printf("\nMB/s of uncompressed data (10^6 bytes per second), medians of five runs\n");
  std::printf("%-22s %10s %10s %8s\n", "", "ours", "zlib", "ratio");
  for (const TCorpus& c : Corpora()) {
    auto line = [&](const char* what, const char* ours, const char* theirs) {
      const double a = reporter.rates[{ours, c.name}], b = reporter.rates[{theirs, c.name}];
      if (a > 0 && b > 0)
        std::printf("%-11s %-10s %10.1f %10.1f %7.2fx\n", what, c.name.c_str(), a, b, a / b);
    };
    line("compress", "BM_CompressStream", "BM_ZlibCompress2");
    line("decompress", "BM_DecompressStream", "BM_ZlibUncompress");
  }
  benchmark::Shutdown();
  return 0;
}
