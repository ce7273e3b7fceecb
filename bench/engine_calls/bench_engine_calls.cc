// Calls per second of a native method with two arguments, called from a
// script loop, beside the same loop calling an equivalent script method, in
// the same run and the same context. Each iteration runs the loop 100,000
// times; items/s is calls per second. The last line is the ratio of the
// native call's rate to the script call's (the goal: at least 1/3).
//
//   bench_engine_calls [--smoke] [--benchmark_min_time=...]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "client/v8/class_template_of.h"
#include "client/v8/v8_engine.h"

namespace orv {
namespace {

constexpr std::int32_t kCalls = 100000;
constexpr const char* kName = "/bench/calls.js";

class TAdder : public Tv8Object {};

// The engine and context of the run, on the main thread.
struct Run {
  Run() : engine(std::make_unique<Tv8Engine>(nullptr, nullptr, nullptr)) {
    // A bare context: the script API's bootstrap needs the program's
    // environment, and the loop needs nothing of it.
    engine->bootstrap_script({});
    engine->AddClass<TAdder>("Adder")
        .New([](Tv8Context&, const std::string&, V8Persistent) { return New<TAdder>(); },
             "constructor()")
        .Function<double, double, double>(
            "add", [](Tv8Context&, TAdder&, double a, double b) { return a + b; },
            "add(a: number, b: number): number");
    engine->ExportClasses();
    context = engine->NewContext(false, nullptr);
    context->Eval<void>(kName,
                        "globalThis.native = new Adder();"
                        "globalThis.script = { add(a, b) { return a + b; } };"
                        "globalThis.loop = (target, n) => {"
                        "  let sum = 0;"
                        "  for (let i = 0; i < n; i++) sum = target.add(sum, i);"
                        "  return sum;"
                        "};");
  }
  ~Run() {
    context.reset();
    engine->Destroy();
  }

  std::unique_ptr<Tv8Engine> engine;
  std::unique_ptr<Tv8Context> context;
};

Run* g_run = nullptr;

void Loop(benchmark::State& state, const char* target) {
  const std::string code = "loop(" + std::string(target) + ", " + std::to_string(kCalls) + ")";
  const double expected = double(kCalls) * (kCalls - 1) / 2;
  for (auto _ : state) {
    const double sum = g_run->context->Eval<double>(kName, code);
    if (sum != expected) state.SkipWithError("the loop added up wrong");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_NativeMethodTwoArguments(benchmark::State& state) { Loop(state, "native"); }
void BM_ScriptMethodTwoArguments(benchmark::State& state) { Loop(state, "script"); }

BENCHMARK(BM_NativeMethodTwoArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptMethodTwoArguments)->Unit(benchmark::kMillisecond);

// Keeps the console output and remembers each benchmark's calls per second.
class TCallRateReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that the last line stays plain text.
  TCallRateReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto rate = run.counters.find("items_per_second");
      if (rate != run.counters.end()) rates_[run.run_name.function_name] = rate->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Calls per second of a benchmark, 0 when it did not run.
  double Rate(const std::string& name) const {
    const auto found = rates_.find(name);
    return found == rates_.end() ? 0.0 : found->second;
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  orv::bench::TCommandLine commandLine(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  orv::Tv8Engine::InitializeBridge();
  {
    orv::Run run;
    orv::g_run = &run;
    orv::TCallRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    orv::g_run = nullptr;
    const double native = reporter.Rate("BM_NativeMethodTwoArguments");
    const double script = reporter.Rate("BM_ScriptMethodTwoArguments");
    if (native > 0 && script > 0) {
      std::printf(
          "native/script call ratio: %.3f (%.1f M/s against %.1f M/s; goal: at least 0.333)\n",
          native / script, native / 1e6, script / 1e6);
    }
  }
  benchmark::Shutdown();
  orv::Tv8Engine::Cleanup();
  return commandLine.ExitCode();
}
