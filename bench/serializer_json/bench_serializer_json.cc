// JSON speed on a reply-shaped text: a reply object whose results are 60,000
// records of texts, numbers, Booleans and dates (about 10 MB), as the
// serializer writes it. Measures the document parser and the writers, and the
// whole serializer on the same data, then runs node's JSON.parse and
// JSON.stringify over the same file and prints both side by side.
//
//   bench_serializer_json [--benchmark_min_time=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/json.h"
#include "common/serializer.h"
#include "rtl/date_time.h"

namespace orv {
namespace {

// Builds one reply tree of pseudo-random records, serializes it once, and runs five timed loops
// over that shared pair of object and text. The reply holds a list by value, and the list owns its
// records; the two persistent classes name their members in DeclareProperties, while the list is
// reached through IListSerialization. Data() creates the pair on first use, and main calls it
// before the benchmarks so that building it stays out of the timings. main then saves the text to
// a temporary file for node and combines both sets of rates in one table.
class TBenchRecord : public TObject, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TBenchRecord, TObject)
  std::string fID;
  std::int32_t fStatus = 0;
  std::string fName;
  std::int32_t fQuantity = 0;
  double fAmount = 0;
  bool fActive = false;
  TDateTime fCreated = kEmptyDate;
};

void TBenchRecord::DeclareProperties(TPropertyTableBuilder<TBenchRecord>& p) {
  p.Property("ID", &TBenchRecord::fID);
  p.Property("STATUS", &TBenchRecord::fStatus);
  p.Property("NAME", &TBenchRecord::fName);
  p.Property("QTY", &TBenchRecord::fQuantity);
  p.Property("AMOUNT", &TBenchRecord::fAmount);
  p.Property("ACTIVE", &TBenchRecord::fActive);
  p.Property("CDAT", &TBenchRecord::fCreated);
}

class TBenchRecords : public TObject, public IListSerialization {
 public:
  // Nothing is counted here: the list is a by-value member of TBenchReply and lives exactly as
  // long as the reply, so no reference may outlast it.
  std::int32_t _AddRef() noexcept override { return -1; }
  std::int32_t _Release() noexcept override { return -1; }
  // The list keeps ownership and hands out a plain pointer. Each record is its own heap block, so
  // the pointer stays valid when the vector grows, until Clear or the end of the list.
  TObject* _Add() override {
    items.push_back(std::make_unique<TBenchRecord>());
    return items.back().get();
  }
  // The index must lie between 0 and Count() - 1.
  TObject* _Items(std::int32_t index) override { return items[index].get(); }
  std::int32_t Count() const override { return static_cast<std::int32_t>(items.size()); }
  void Clear() override { items.clear(); }
  bool _IsSimpleList() override { return true; }

  std::vector<std::unique_ptr<TBenchRecord>> items;
};

class TBenchReply : public TObject, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TBenchReply, TObject)
  bool fSuccess = false;
  std::string fError;
  TBenchRecords fResults;
};

void TBenchReply::DeclareProperties(TPropertyTableBuilder<TBenchReply>& p) {
  p.Property("success", &TBenchReply::fSuccess);
  p.Property("error", &TBenchReply::fError);
  p.Property("results", &TBenchReply::fResults);
}

constexpr int kRecords = 60000;

// The same pseudo-random data on every run.
std::unique_ptr<TBenchReply> MakeReply() {
  static const char* const kNames[] = {"Invoice", "Delivery note",      "Contract",
                                       "Offer",   "Order confirmation", "Reminder"};
  // The escapes are the two UTF-8 bytes of one accented letter, so the text is not pure ASCII. The
  // letter after them is no hex digit, which is what ends the second escape.
  static const char* const kCustomers[] = {"M\xC3\xBCller & Co", "Smith Ltd",     "Dupont SA",
                                           "Rossi S.p.A.",       "Nakamura K.K.", "Nowak"};
  auto reply = std::make_unique<TBenchReply>();
  reply->fSuccess = true;
  // Must not be zero: shifts and exclusive-ors of zero give zero again, and every value drawn
  // would be 0.
  std::uint64_t seed = 0x2545F4914F6CDD1D;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int i = 0; i < kRecords; ++i) {
    auto r = std::make_unique<TBenchRecord>();
    // Two numbers of 16 zero-padded hex digits plus the terminator; 0x1F, for instance, becomes
    // 000000000000001F.
    char id[33];
    std::snprintf(id, sizeof id, "%016llX%016llX", static_cast<unsigned long long>(next()),
                  static_cast<unsigned long long>(next()));
    r->fID = id;
    r->fStatus = static_cast<std::int32_t>(next() % 4);
    // The quotation marks and the line break at the end make every name contain characters that
    // JSON has to escape, as in: Offer 4711 "Smith Ltd".
    r->fName = std::string(kNames[next() % 6]) + " " + std::to_string(next() % 100000) + " \"" +
               kCustomers[next() % 6] + "\"\n";
    r->fQuantity = static_cast<std::int32_t>(next() % 1000);
    // Gives 0 to 99999.99 with at most two decimals: a remainder of 1234567 becomes 12345.67.
    r->fAmount = static_cast<double>(next() % 10000000) / 100;
    r->fActive = next() % 2;
    // A remainder of 1234567 gives 44234.567, so dates usually have a fractional part as well as a
    // whole one.
    r->fCreated = TDateTime(43000 + static_cast<double>(next() % 2000000) / 1000);
    reply->fResults.items.push_back(std::move(r));
  }
  return reply;
}

// The order of the members matters: they are initialized in declaration order, and text is made by
// dereferencing reply.
struct TData {
  std::unique_ptr<TBenchReply> reply = MakeReply();
  std::string text = ObjectToString(*reply, kWriteOptions);
};

TData& Data() {
  static TData data;
  return data;
}

// A new document each time, as every reply gets.
void BM_ParseDocument(benchmark::State& state) {
  const std::string& text = Data().text;
  for (auto _ : state) {
    TJSONDocument doc;
    doc.Parse(text);
    benchmark::DoNotOptimize(doc.Root());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WriteCompact(benchmark::State& state) {
  // Parsed once outside the loop, so only the writing is timed.
  TJSONDocument doc;
  doc.Parse(Data().text);
  for (auto _ : state) {
    std::string out = JSONText(*doc.Root());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Data().text.size()));
}

void BM_WritePretty(benchmark::State& state) {
  TJSONDocument doc;
  doc.Parse(Data().text);
  for (auto _ : state) {
    std::string out = JSONText(*doc.Root(), true);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts the bytes of the source text, not of the indented output, so this rate can be compared
  // directly with the compact writer's.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Data().text.size()));
}

// The whole serializer: text to 60,000 objects and back.
void BM_StringToObject(benchmark::State& state) {
  for (auto _ : state) {
    // Declared inside the loop, so each pass starts with an empty reply, and freeing all its
    // records is part of the measured time.
    TBenchReply reply;
    StringToObject(Data().text, reply, kReadOptions);
    benchmark::DoNotOptimize(reply.fResults.items.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Data().text.size()));
}

void BM_ObjectToString(benchmark::State& state) {
  for (auto _ : state) {
    std::string out = ObjectToString(*Data().reply, kWriteOptions);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Data().text.size()));
}

// main asks the reporter for rates by these function names as strings, so a renamed benchmark must
// be renamed there too.
BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringToObject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectToString)->Unit(benchmark::kMillisecond);

// Each 500 ms run is a warm-up whose result is dropped; the 2000 ms runs give seconds per call.
// The size comes from the file because a JavaScript string's length counts UTF-16 units, not
// bytes. Prints parse, then stringify: 10,000,000 bytes in 0.05 s give 200.0.
const char* const kNodeScript = R"(
const fs = require('fs');
const text = fs.readFileSync(process.argv[2], 'utf8');
const bytes = fs.statSync(process.argv[2]).size;
function time(fn, ms) {
  let n = 0, r;
  const t0 = process.hrtime.bigint();
  do { r = fn(); n++; } while (Number(process.hrtime.bigint() - t0) / 1e6 < ms);
  return [Number(process.hrtime.bigint() - t0) / 1e9 / n, r];
}
time(() => JSON.parse(text), 500);
const [parse, value] = time(() => JSON.parse(text), 2000);
time(() => JSON.stringify(value), 500);
const [stringify] = time(() => JSON.stringify(value), 2000);
console.log((bytes / parse / 1e6).toFixed(1) + ' ' + (bytes / stringify / 1e6).toFixed(1));
)";

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  using namespace orv;
  // Comes before the check below, which rejects any argument still left after the program name.
  bench::TCommandLine commandLine(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const std::string& text = Data().text;
  // The process id keeps runs going on at the same time from sharing a file.
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("orv-bench-reply-" + std::to_string(::getpid()) + ".json"))
                               .string();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before node reads it.
  std::ofstream(file, std::ios::binary) << text;
  std::printf("Reply text: %d records, %.1f MB\n\n", kRecords,
              static_cast<double>(text.size()) / 1e6);

  bench::TRateReporter reporter([&](const std::string&) { return text.size(); });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The smoke mode ends here, without running node or printing the table.
  if (commandLine.Smoke()) {
    std::filesystem::remove(file);
    benchmark::Shutdown();
    return commandLine.ExitCode();
  }

  // node's MB/s for JSON.parse and JSON.stringify of the same text.
  const std::vector<double> node = bench::RunNodeFigures(kNodeScript, file, 2);
  std::filesystem::remove(file);
  const bool haveNode = !node.empty();
  // The indexes follow the order in which the script prints its figures; an empty result leaves
  // both at 0.
  const double nodeParse = haveNode ? node[0] : 0, nodeStringify = haveNode ? node[1] : 0;

  std::printf("\nMB/s (10^6 bytes of the %.1f MB text per second)\n",
              static_cast<double>(text.size()) / 1e6);
  std::printf("%-34s %10s %10s %8s\n", "", "ours", "node", "ratio");
  auto line = [&](const char* what, double ours, double theirs) {
    // A rate of 0 means there is no figure, and the row then shows dashes; the rows without a node
    // counterpart pass 0 for that reason. With 500 against 250 the ratio reads 2.00x.
    if (haveNode && ours > 0 && theirs > 0)
      std::printf("%-34s %10.1f %10.1f %7.2fx\n", what, ours, theirs, ours / theirs);
    else
      std::printf("%-34s %10.1f %10s %8s\n", what, ours, "-", "-");
  };
  line("parse  (JSON.parse)", reporter.Rate("BM_ParseDocument"), nodeParse);
  line("write  (JSON.stringify)", reporter.Rate("BM_WriteCompact"), nodeStringify);
  line("write indented", reporter.Rate("BM_WritePretty"), 0);
  line("text to 60,000 objects", reporter.Rate("BM_StringToObject"), 0);
  line("60,000 objects to text", reporter.Rate("BM_ObjectToString"), 0);
  if (!haveNode) std::printf("(node could not be run)\n");
  benchmark::Shutdown();
  return 0;
}
