// Loading a query result into a record list: TRecords.Load of a table of
// 100,000 rows and eight columns, beside the reference measured in the same
// run: the same variants copied into one plain vector per row (the least a
// list of rows can cost: one allocation and the value copies per row). A
// record costs two allocations (the object and its value arrays), counted
// references and the loading hooks.
//
//   bench_records_load [--smoke] [--benchmark_min_time=...]
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "client/records/data.h"
#include "common/data/data.h"
#include "rtl/date_time.h"

namespace orv {
namespace {

constexpr int kRows = 100000;

RefPtr<TClassFields> Layout() {
  static const RefPtr<TClassFields> fields = [] {
    RefPtr<TClassFields> f(new TClassFields("BENCH", true));
    using DT = TDataClassField;
    const std::pair<const char*, TDataClassField::DataType> columns[] = {
        {"ID", DT::dtFixString},  {"NAME", DT::dtVarString},   {"CUSTOMER", DT::dtVarString},
        {"QTY", DT::dtInteger},   {"AMOUNT", DT::dtDouble},    {"ACTIVE", DT::dtBoolean},
        {"CDAT", DT::dtDateTime}, {"NOTE", DT::dtVarString}};
    for (const auto& [name, type] : columns)
      f->Add(name, "", name, TDataClassField::Kind::Data, type, Variant(), 0, 0, false, false, -1,
             {}, "", false, "", false);
    return f;
  }();
  return fields;
}

class TBenchRecord : public TRecord {
 public:
  using TRecord::TRecord;
  RefPtr<TRecord> CreateRecord() override {
    return New<TBenchRecord>(fSession, fFields.get(), fRecords);
  }
  std::string ObjectType() const override { return "BENCH"; }
  std::string KeyField() const override { return "ID"; }
};

class TBenchRecords : public TRecords {
 public:
  explicit TBenchRecords(TClassFields* fields) : TRecords(nullptr, fields) {}
  RefPtr<TRecords> CreateRecords() override { return New<TBenchRecords>(fFields.get()); }
  RefPtr<TRecord> CreateRecord() override {
    return New<TBenchRecord>(fSession, fFields.get(), this);
  }
  std::string ObjectType() const override { return "BENCH"; }
  std::string KeyField() const override { return "ID"; }
};

// The same pseudo-random table on every run, with the columns in another
// order than the layout's and an access-list column.
const RefPtr<TData>& Table() {
  static const RefPtr<TData> data = [] {
    RefPtr<TData> d = New<TData>();
    for (const char* field :
         {"ACL", "CDAT", "ID", "NAME", "QTY", "AMOUNT", "CUSTOMER", "ACTIVE", "NOTE"})
      d->GetFields().Add(field);
    d->SetRecordsCount(kRows);
    std::uint64_t seed = 0x2545F4914F6CDD1D;
    auto next = [&seed] {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      return seed;
    };
    static const char* const kCustomers[] = {"M\xC3\xBCller & Co", "Smith Ltd", "Dupont SA",
                                             "Rossi S.p.A.", "Nowak"};
    for (int r = 0; r < kRows; ++r) {
      char id[33];
      std::snprintf(id, sizeof id, "%016llX%016llX", static_cast<unsigned long long>(next()),
                    static_cast<unsigned long long>(next()));
      d->SetValue(r, 0, "u:rw");
      d->SetValue(r, 1, TDateTime(43000 + static_cast<double>(next() % 2000000) / 1000));
      d->SetValue(r, 2, std::string(id));
      d->SetValue(r, 3, "Invoice " + std::to_string(next() % 100000));
      d->SetValue(r, 4, static_cast<std::int32_t>(next() % 1000));
      d->SetValue(r, 5, static_cast<double>(next() % 10000000) / 100);
      d->SetValue(r, 6, kCustomers[next() % 5]);
      d->SetValue(r, 7, next() % 2 == 0);
      if (next() % 4 == 0) d->SetValue(r, 8, "checked by the night run");
    }
    return d;
  }();
  return data;
}

void BM_RecordsLoad(benchmark::State& state) {
  const RefPtr<TClassFields> fields = Layout();
  TData& data = *Table();
  for (auto _ : state) {
    RefPtr<TBenchRecords> list = New<TBenchRecords>(fields.get());
    list->Load(&data);
    benchmark::DoNotOptimize(list->Get(kRows - 1));
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The reference: the layout's columns of every row copied into a vector.
std::vector<std::vector<Variant>> CopyRows() {
  TData& data = *Table();
  const std::int32_t width = data.GetFieldsCount();
  const std::span<Variant> values = data.GetValues();
  static const std::vector<std::int32_t> columns = [&] {
    std::vector<std::int32_t> c;
    for (const char* name : {"ID", "NAME", "CUSTOMER", "QTY", "AMOUNT", "ACTIVE", "CDAT", "NOTE"})
      c.push_back(static_cast<std::int32_t>(data.GetFields().IndexOf(name)));
    return c;
  }();
  std::vector<std::vector<Variant>> rows;
  rows.reserve(kRows);
  for (int r = 0; r < kRows; ++r) {
    const Variant* row = values.data() + static_cast<std::size_t>(r) * width;
    std::vector<Variant>& copy = rows.emplace_back();
    copy.reserve(columns.size());
    for (std::int32_t c : columns) copy.push_back(row[c]);
  }
  return rows;
}

void BM_PlainVectors(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::vector<Variant>> rows = CopyRows();
    benchmark::DoNotOptimize(rows.back().data());
    state.PauseTiming();
    rows = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Fresh memory costs a page fault per page on first touch, which in a
// virtual machine can cost more than the loading itself. The default
// allocator hands large freed blocks back to the system, so every list
// starts on fresh memory ("cold"); the "warm" runs keep freed memory in the
// process, as a long-running program that loads result after result would.
void KeepFreedMemory() {
  static const bool done = [] {
    ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
    return true;
  }();
  (void)done;
}

// One untimed run first, so that the timed ones find the memory it freed.
void BM_RecordsLoadWarm(benchmark::State& state) {
  KeepFreedMemory();
  New<TBenchRecords>(Layout().get())->Load(Table().get());
  BM_RecordsLoad(state);
}

void BM_PlainVectorsWarm(benchmark::State& state) {
  KeepFreedMemory();
  CopyRows();
  BM_PlainVectors(state);
}

// The cold runs first: the warm ones change the allocator for the rest of
// the process. The smoke mode leaves the references out.
void RegisterBenchmarks(bool smoke) {
  benchmark::RegisterBenchmark("BM_RecordsLoad", BM_RecordsLoad)->Unit(benchmark::kMillisecond);
  if (!smoke)
    benchmark::RegisterBenchmark("BM_PlainVectors", BM_PlainVectors)
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_RecordsLoadWarm", BM_RecordsLoadWarm)
      ->Unit(benchmark::kMillisecond);
  if (!smoke)
    benchmark::RegisterBenchmark("BM_PlainVectorsWarm", BM_PlainVectorsWarm)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  using namespace orv;
  bench::TCommandLine commandLine(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RegisterBenchmarks(commandLine.Smoke());
  std::printf("Result table: %d rows, %d columns\n\n", kRows, Table()->GetFieldsCount());
  // Rates in million rows per second.
  bench::TRateReporter reporter([](const std::string&) { return std::size_t{kRows}; });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (commandLine.Smoke()) {
    benchmark::Shutdown();
    return commandLine.ExitCode();
  }
  std::printf("\nMillion rows per second%44s\n", "ratio");
  auto line = [&](const char* what, const char* records, const char* vectors) {
    const double ours = reporter.Rate(records);
    const double reference = reporter.Rate(vectors);
    std::printf("%-36s %8.2f\n", (std::string("TRecords.Load, ") + what).c_str(), ours);
    if (ours > 0 && reference > 0)
      std::printf("%-36s %8.2f %20.2fx\n", (std::string("reference, ") + what).c_str(), reference,
                  ours / reference);
  };
  line("cold", "BM_RecordsLoad", "BM_PlainVectors");
  line("warm", "BM_RecordsLoadWarm", "BM_PlainVectorsWarm");
  benchmark::Shutdown();
  return 0;
}
