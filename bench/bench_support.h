#pragma once
// What the benchmarks that measure themselves against node share: a console
// reporter that remembers each benchmark's MB/s, and a run of a node script
// that prints node's own figures for the same data.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orv::bench {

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
