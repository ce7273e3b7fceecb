// Memory while Zip.add zips large files: the growth of the peak resident
// set while files totalling 1 GB (16 MB in the smoke mode) are added by path
// and the archive is written, plain and with a password, beside the bytes
// added, which is what keeping each added file in memory until the archive
// is closed would take at least. Also the rate in MB/s of bytes added, and the time Zip.extractAll
// takes for archives of 10,000, 20,000 and 40,000 empty entries (each entry
// is looked up once, so twice the entries take about twice the time).
//
//   build/bin/bench_zip_add [--smoke] [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "client/api/classes/zip_js.h"
#include "rtl/zip_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 16;
std::int64_t total_bytes = std::int64_t{1} << 30;
// Of the plain archive and of the one with a password.
std::int64_t peak_growth[2] = {-1, -1};

// A kB figure of /proc/self/status ("VmHWM", "VmRSS"), in bytes.
std::int64_t StatusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key + ":")) return std::stoll(line.substr(key.size() + 1)) * 1024;
  return -1;
}

// Starts the peak resident set afresh at the current one.
void ResetPeak() {
  const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (::write(fd, "5", 1) != 1) std::perror("clear_refs");
  ::close(fd);
}

// Files of text that deflates well (so that the run measures memory, not
// the compressor), written once per run.
std::vector<std::string> MakeFiles(const fs::path& folder) {
  fs::create_directories(folder);
  std::string block;
  for (int i = 0; block.size() < (1 << 20); ++i)
    block += "line " + std::to_string(i) + " of a large report, zipped by path\n";
  block.resize(1 << 20);
  std::vector<std::string> files;
  for (int f = 0; f < kFiles; ++f) {
    files.push_back((folder / ("part" + std::to_string(f) + ".txt")).string());
    std::ofstream out(files.back(), std::ios::binary);
    for (std::int64_t written = 0; written < total_bytes / kFiles; written += block.size())
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return files;
}

void ZipAddByPath(benchmark::State& state) {
  const bool enciphered = state.range(0) != 0;
  const fs::path folder = fs::temp_directory_path() / ("orv-bench-zip-" + std::to_string(::getpid()));
  const std::vector<std::string> files = MakeFiles(folder / "in");
  const std::string archive = (folder / "out.zip").string();
  for (auto _ : state) {
    fs::remove(archive);
    ResetPeak();
    const std::int64_t before = StatusBytes("VmRSS");
    {
      orv::TZipJS zip(archive, enciphered ? "s3cret" : "");
      for (std::size_t i = 0; i < files.size(); ++i)
        zip.AddFile("part" + std::to_string(i) + ".txt", files[i]);
      zip.Close();
    }
    peak_growth[enciphered] = StatusBytes("VmHWM") - before;
  }
  state.SetBytesProcessed(state.iterations() * total_bytes);
  state.counters["peak RSS growth MB"] = static_cast<double>(peak_growth[enciphered]) / 1e6;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

BENCHMARK(ZipAddByPath)
    ->Name("Zip.add by path")
    ->ArgName("password")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void ExtractManyEntries(benchmark::State& state) {
  const fs::path folder =
      fs::temp_directory_path() / ("orv-bench-unzip-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string archive = (folder / "many.zip").string();
  {
    orv::TZipWriter writer(archive);
    for (std::int64_t i = 0; i < state.range(0); ++i) writer.AddBytes("e" + std::to_string(i), "");
    writer.Close();
  }
  int run = 0;
  for (auto _ : state)
    orv::TZipJSHelper::_extract_all(archive, (folder / ("out" + std::to_string(++run))).string());
  state.SetItemsProcessed(state.iterations() * state.range(0));
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

BENCHMARK(ExtractManyEntries)
    ->Name("Zip.extractAll of empty entries")
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  orv::bench::TCommandLine commandLine(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (commandLine.Smoke()) {
    // The smoke mode shows that each benchmark still runs: the smallest
    // extraction does (the larger ones only make tens of thousands of
    // files more, minutes under the sanitizers).
    total_bytes = std::int64_t{16} << 20;
    benchmark::RunSpecifiedBenchmarks("-/[24]0000/");
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  if (commandLine.Smoke()) return commandLine.ExitCode();
  std::printf("\n%-42s %12s\n", "Zip.add by path", "MB (10^6)");
  std::printf("%-42s %12.1f\n", "bytes added", static_cast<double>(total_bytes) / 1e6);
  std::printf("%-42s %12.1f\n", "peak RSS growth while zipping, plain",
              static_cast<double>(peak_growth[0]) / 1e6);
  std::printf("%-42s %12.1f\n", "peak RSS growth while zipping, password",
              static_cast<double>(peak_growth[1]) / 1e6);
  std::printf("%-42s %12.1f\n", "held by whole files in memory", static_cast<double>(total_bytes) / 1e6);
  return 0;
}
