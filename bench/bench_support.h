#pragma once
// What the benchmarks share: the smoke mode, a console reporter that
// remembers each benchmark's MB/s, and a run of a node script that prints
// node's own figures for the same data.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace orv::bench {

// The command line of a benchmark program. "--smoke" asks for the smoke
// mode, in which the test suite runs every benchmark: each benchmark runs
// one short iteration, the program measures no reference (node, openssl
// speed) and its exit code tells whether every benchmark ran without error.
// It shows that the benchmark still works, not how fast anything is.
//
//   bench::TCommandLine commandLine(&argc, argv);  // in place of benchmark::Initialize
//   ...
//   return commandLine.ExitCode();
class TCommandLine {
 public:
  TCommandLine(int* argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < *argc; ++i) {
      if (i > 0 && std::string_view(argv[i]) == "--smoke")
        smoke_ = true;
      else
        args.push_back(argv[i]);
    }
    if (smoke_) {
      report_ = (std::filesystem::temp_directory_path() /
                 ("orv-bench-smoke-" + std::to_string(::getpid()) + ".json"))
                    .string();
      // One iteration: the first run already meets a minimum time of 0.
      for (std::string flag : {std::string("--benchmark_min_time=0"),
                               std::string("--benchmark_repetitions=1"),
                               "--benchmark_out=" + report_,
                               std::string("--benchmark_out_format=json")})
        flags_.push_back(std::move(flag));
      for (std::string& flag : flags_) args.insert(args.begin() + 1, flag.data());
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    for (int i = 0; i <= count; ++i) argv[i] = i < count ? args[std::size_t(i)] : nullptr;
    *argc = count;
  }
  TCommandLine(const TCommandLine&) = delete;
  TCommandLine& operator=(const TCommandLine&) = delete;
  ~TCommandLine() {
    if (!report_.empty()) std::filesystem::remove(report_);
  }

  bool Smoke() const { return smoke_; }

  // 0, or in the smoke mode 1 when a benchmark failed or none ran.
  int ExitCode() const {
    if (!smoke_) return 0;
    std::ifstream file(report_);
    const std::string report{std::istreambuf_iterator<char>(file), {}};
    if (report.find("\"run_name\"") == std::string::npos) {
      std::fprintf(stderr, "smoke run: no benchmark ran\n");
      return 1;
    }
    if (report.find("\"error_occurred\": true") != std::string::npos) {
      std::fprintf(stderr, "smoke run: a benchmark failed\n");
      return 1;
    }
    return 0;
  }

 private:
  bool smoke_ = false;
  std::string report_;
  std::vector<std::string> flags_;  // the added arguments point into these
};

// Keeps the console output and remembers the MB/s (10^6 bytes per second of
// real time) of every run; bytesOf gives the bytes one iteration of a
// benchmark handles, by its name.
class TRateReporter : public benchmark::ConsoleReporter {
 public:
  explicit TRateReporter(std::function<std::size_t(const std::string& name)> bytesOf)
      : bytesOf_(std::move(bytesOf)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      const std::string& name = run.run_name.function_name;
      rates_[name] = static_cast<double>(bytesOf_(name)) / seconds / 1e6;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The MB/s of a benchmark, 0 when it did not run.
  double Rate(const std::string& name) const {
    const auto found = rates_.find(name);
    return found == rates_.end() ? 0.0 : found->second;
  }

 private:
  std::function<std::size_t(const std::string&)> bytesOf_;
  std::map<std::string, double> rates_;
};

// Runs the node script with dataFile as its argument and reads the count
// numbers it prints. Empty when node cannot be run or prints fewer.
inline std::vector<double> RunNodeFigures(std::string_view script, const std::string& dataFile,
                                          std::size_t count) {
  const std::string node = std::filesystem::exists("/usr/bin/node") ? "/usr/bin/node" : "node";
  const std::string scriptFile = dataFile + ".js";
  std::ofstream(scriptFile) << script;
  const std::string command = node + " " + scriptFile + " " + dataFile;
  std::vector<double> figures;
  if (std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose); pipe) {
    double figure = 0;
    while (figures.size() < count && std::fscanf(pipe.get(), "%lf", &figure) == 1)
      figures.push_back(figure);
    if (::pclose(pipe.release()) != 0) figures.clear();
  }
  std::filesystem::remove(scriptFile);
  if (figures.size() < count) figures.clear();
  return figures;
}

}  // namespace orv::bench
