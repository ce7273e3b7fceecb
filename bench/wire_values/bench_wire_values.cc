// Decoding a reply-sized result table: 60,000 records of ten fields (about
// 12 MB as JSON, 16 MB in binary), read into TData from its binary and its
// JSON stream, beside node's JSON.parse of the same JSON text measured in the
// same run; and the memory one decode takes beyond the table it builds.
//
//   bench_wire_values [--benchmark_min_time=...]
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/data/data.h"
#include "rtl/date_time.h"
#include "rtl/stream.h"

// Every allocation of the program is counted, so that the peak of one
// decode can be told apart from the table it leaves.
namespace {
std::atomic<std::int64_t> gLiveBytes{0};
std::atomic<std::int64_t> gPeakBytes{0};

void CountAllocation(void* p) {
  const auto live = gLiveBytes.fetch_add(static_cast<std::int64_t>(::malloc_usable_size(p)),
                                         std::memory_order_relaxed) +
                    static_cast<std::int64_t>(::malloc_usable_size(p));
  std::int64_t peak = gPeakBytes.load(std::memory_order_relaxed);
  while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}
}  // namespace

// The replacements below pair malloc with free themselves; the compiler sees
// only the inlined free of a new-ed pointer.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  CountAllocation(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  gLiveBytes.fetch_sub(static_cast<std::int64_t>(::malloc_usable_size(p)),
                       std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace orv {
namespace {

constexpr int kRecords = 60000;

// One decode: the bytes the table keeps, and the peak of all bytes in use
// during the decode beyond what was in use before it.
struct TDecodeMemory {
  double kept = 0;
  double peak = 0;
};

TDecodeMemory MeasureDecode(const std::string& bytes, TDataSerializationFormat format) {
  TMemoryStream stream(bytes);
  const std::int64_t before = gLiveBytes.load();
  gPeakBytes.store(before);
  RefPtr<TData> data = New<TData>();
  data->LoadFromStream(stream, format);
  return {static_cast<double>(gLiveBytes.load() - before),
          static_cast<double>(gPeakBytes.load() - before)};
}

// The same pseudo-random table on every run: the columns of a typical
// document-class query.
RefPtr<TData> MakeTable() {
  static const char* const kNames[] = {"Invoice", "Delivery note",      "Contract",
                                       "Offer",   "Order confirmation", "Reminder"};
  static const char* const kCustomers[] = {"M\xC3\xBCller & Co", "Smith Ltd",     "Dupont SA",
                                           "Rossi S.p.A.",       "Nakamura K.K.", "Nowak"};
  RefPtr<TData> data = New<TData>();
  for (const char* field :
       {"ID", "STATUS", "NAME", "CUSTOMER", "QTY", "AMOUNT", "ACTIVE", "CDAT", "OUSR", "LOCKED"})
    data->GetFields().Add(field);
  data->SetRecordsCount(kRecords);
  std::uint64_t seed = 0x2545F4914F6CDD1D;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  auto hex32 = [&] {
    char id[33];
    std::snprintf(id, sizeof id, "%016llX%016llX", static_cast<unsigned long long>(next()),
                  static_cast<unsigned long long>(next()));
    return std::string(id);
  };
  for (int r = 0; r < kRecords; ++r) {
    data->SetValue(r, 0, hex32());
    data->SetValue(r, 1, static_cast<std::int32_t>(next() % 4));
    data->SetValue(r, 2, std::string(kNames[next() % 6]) + " " + std::to_string(next() % 100000));
    data->SetValue(r, 3, kCustomers[next() % 6]);
    data->SetValue(r, 4, static_cast<std::int32_t>(next() % 1000));
    data->SetValue(r, 5, static_cast<double>(next() % 10000000) / 100);
    data->SetValue(r, 6, next() % 2 == 0);
    data->SetValue(r, 7, TDateTime(43000 + static_cast<double>(next() % 2000000) / 1000));
    if (next() % 4 == 0) data->SetValue(r, 8, hex32());
    if (next() % 8 == 0) data->SetValue(r, 9, true);
  }
  return data;
}

struct TStreams {
  std::string binary;
  std::string json;
  std::string binaryError;  // why there is no binary form
};

TStreams& Streams() {
  static TStreams streams = [] {
    TStreams s;
    RefPtr<TData> data = MakeTable();
    TStringStream json;
    data->SaveToStream(json, dsfJson);
    s.json = json.DataString();
    try {
      TStringStream binary;
      data->SaveToStream(binary, dsfBinary);
      s.binary = binary.DataString();
    } catch (const std::exception& e) {
      s.binaryError = e.what();
    }
    return s;
  }();
  return streams;
}

void Load(benchmark::State& state, const std::string& bytes, TDataSerializationFormat format) {
  TMemoryStream stream(bytes);
  for (auto _ : state) {
    stream.SetPosition(0);
    RefPtr<TData> data = New<TData>();
    data->LoadFromStream(stream, format);
    benchmark::DoNotOptimize(data->GetValues().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Fresh memory costs a page fault per page on first touch, which in a
// virtual machine can cost more than the decoding itself. The default
// allocator hands large freed blocks back to the system, so every table
// starts on fresh memory ("cold"); the "warm" runs keep freed memory in the
// process, as a long-running program that decodes reply after reply would.
void KeepFreedMemory() {
  static const bool done = [] {
    ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
    return true;
  }();
  (void)done;
}

void BM_LoadBinary(benchmark::State& state) {
  if (!Streams().binaryError.empty()) {
    state.SkipWithError(Streams().binaryError.c_str());
    return;
  }
  Load(state, Streams().binary, dsfBinary);
}

void BM_LoadJSON(benchmark::State& state) { Load(state, Streams().json, dsfJson); }

void BM_LoadBinaryWarm(benchmark::State& state) {
  KeepFreedMemory();
  BM_LoadBinary(state);
}

void BM_LoadJSONWarm(benchmark::State& state) {
  KeepFreedMemory();
  BM_LoadJSON(state);
}

// The cold runs first: the warm ones change the allocator for the rest of
// the process.
BENCHMARK(BM_LoadBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBinaryWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJSONWarm)->Unit(benchmark::kMillisecond);

const char* const kNodeScript = R"(
const fs = require('fs');
const text = fs.readFileSync(process.argv[2], 'utf8');
const bytes = fs.statSync(process.argv[2]).size;
function time(fn, ms) {
  let n = 0;
  const t0 = process.hrtime.bigint();
  do { fn(); n++; } while (Number(process.hrtime.bigint() - t0) / 1e6 < ms);
  return Number(process.hrtime.bigint() - t0) / 1e9 / n;
}
time(() => JSON.parse(text), 500);
console.log((bytes / time(() => JSON.parse(text), 2000) / 1e6).toFixed(1));
)";

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  using namespace orv;
  bench::TCommandLine commandLine(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const TStreams& streams = Streams();
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("orv-bench-table-" + std::to_string(::getpid()) + ".json"))
                               .string();
  std::ofstream(file, std::ios::binary) << streams.json;
  std::printf("Result table: %d records; JSON %.1f MB, binary %.1f MB\n\n", kRecords,
              static_cast<double>(streams.json.size()) / 1e6,
              static_cast<double>(streams.binary.size()) / 1e6);

  const TDecodeMemory json = MeasureDecode(streams.json, dsfJson);
  const TDecodeMemory binary = MeasureDecode(streams.binary, dsfBinary);

  bench::TRateReporter reporter([&](const std::string& name) {
    return name.starts_with("BM_LoadBinary") ? streams.binary.size() : streams.json.size();
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (commandLine.Smoke()) {
    std::filesystem::remove(file);
    benchmark::Shutdown();
    return commandLine.ExitCode();
  }

  // node's MB/s for JSON.parse of the JSON form.
  const std::vector<double> node = bench::RunNodeFigures(kNodeScript, file, 1);
  std::filesystem::remove(file);
  const bool haveNode = !node.empty();
  const double nodeParse = haveNode ? node[0] : 0;

  std::printf("\nMB/s (10^6 bytes of each stream per second); node: JSON.parse of the JSON form\n");
  std::printf("%-34s %10s %10s %8s\n", "", "ours", "node", "ratio");
  auto line = [&](const char* what, double ours) {
    if (haveNode && ours > 0)
      std::printf("%-34s %10.1f %10.1f %7.2fx\n", what, ours, nodeParse, ours / nodeParse);
    else
      std::printf("%-34s %10.1f %10s %8s\n", what, ours, haveNode ? "" : "-", "-");
  };
  line("binary stream to TData (cold)", reporter.Rate("BM_LoadBinary"));
  line("JSON stream to TData (cold)", reporter.Rate("BM_LoadJSON"));
  line("binary stream to TData (warm)", reporter.Rate("BM_LoadBinaryWarm"));
  line("JSON stream to TData (warm)", reporter.Rate("BM_LoadJSONWarm"));
  if (!haveNode) std::printf("(node could not be run)\n");

  // Temporaries: what a decode holds at its peak beyond the table it leaves.
  std::printf(
      "\nMemory of one decode (MB)                 text      table  temporaries  of the text\n");
  auto memory = [](const char* what, double text, const TDecodeMemory& m) {
    std::printf("%-34s %10.1f %10.1f %12.2f %11.2fx\n", what, text / 1e6, m.kept / 1e6,
                (m.peak - m.kept) / 1e6, (m.peak - m.kept) / text);
  };
  memory("JSON stream to TData", static_cast<double>(streams.json.size()), json);
  memory("binary stream to TData", static_cast<double>(streams.binary.size()), binary);
  benchmark::Shutdown();
  return 0;
}
