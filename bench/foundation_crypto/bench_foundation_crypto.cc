// Throughput of the SHA-256 and AES-256-CBC helpers beside the crypto
// library's own figures (`openssl speed -evp`) taken in the same run, on the
// same buffer sizes. Both are CPU-time rates.
//
//   build/bin/bench_foundation_crypto [--smoke] [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/crypto.h"
#include "rtl/stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kSizes[] = {1 << 20, 64 << 20};
constexpr std::string_view kKey = "0123456789abcdef0123456789ABCDEF";
constexpr std::string_view kIv = "fedcba9876543210";

const Bytes& Plain(std::int64_t size) {
  static std::map<std::int64_t, Bytes> buffers;
  Bytes& b = buffers[size];
  if (b.empty()) {
    b.resize(static_cast<std::size_t>(size));
    std::mt19937_64 gen(42);
    for (auto& x : b) x = static_cast<std::uint8_t>(gen());
  }
  return b;
}

const Bytes& Cipher(std::int64_t size) {
  static std::map<std::int64_t, Bytes> buffers;
  Bytes& b = buffers[size];
  if (b.empty()) b = orv::Encrypt(Plain(size), kKey, kIv);
  return b;
}

void Sha256(benchmark::State& state) {
  const Bytes& in = Plain(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(orv::GetHashBytes(in));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void AesEncrypt(benchmark::State& state) {
  const Bytes& in = Plain(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(orv::Encrypt(in, kKey, kIv));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void AesDecrypt(benchmark::State& state) {
  const Bytes& in = Cipher(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(orv::Decrypt(in, kKey, kIv));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The stream helpers into a destination that keeps its memory between runs,
// as a document file's stream does: no fresh pages to fault in.
void AesStream(benchmark::State& state, bool encrypting) {
  const Bytes& in = encrypting ? Plain(state.range(0)) : Cipher(state.range(0));
  orv::TMemoryStream source(std::string_view(reinterpret_cast<const char*>(in.data()), in.size()));
  orv::TMemoryStream dest;
  dest.SetSize(static_cast<std::int64_t>(in.size()) + 16);
  for (auto _ : state) {
    source.SetPosition(0);
    dest.SetPosition(0);
    orv::EncryptDecrypt(source, kKey, kIv, dest, encrypting);
    benchmark::DoNotOptimize(dest.Memory());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void AesStreamEncrypt(benchmark::State& state) { AesStream(state, true); }
void AesStreamDecrypt(benchmark::State& state) { AesStream(state, false); }

// Not a helper: the price of a fresh zeroed buffer of the size, which every
// byte-array result pays on first touch. Where it rivals the cipher's own
// time (page faults are dear in virtual machines), the byte-array figures of
// large buffers measure the memory system more than the helpers.
void FreshBuffer(benchmark::State& state) {
  for (auto _ : state) {
    Bytes buffer(static_cast<std::size_t>(state.range(0)));
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// What the comparison needs of each run: bytes per CPU second by name.
class CapturingReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rates;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// `openssl speed` in machine-readable form: the "+F:" line ends with the
// bytes per second of the one size asked for. A negative value when the tool
// is missing or its output unexpected.
double OpenSslRate(const std::string& algorithm, std::int64_t size, bool decrypt) {
  const std::string command = "openssl speed -mr -seconds 2 -bytes " + std::to_string(size) +
                              (decrypt ? " -decrypt" : "") + " -evp " + algorithm + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return -1;
  double rate = -1;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get())) {
    const std::string text(line);
    if (text.rfind("+F:", 0) == 0) rate = std::stod(text.substr(text.rfind(':') + 1));
  }
  return rate;
}

}  // namespace

BENCHMARK(Sha256)->Name("SHA-256")->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);
BENCHMARK(AesEncrypt)
    ->Name("AES-256-CBC encrypt")
    ->Arg(kSizes[0])
    ->Arg(kSizes[1])
    ->Unit(benchmark::kMillisecond);
BENCHMARK(AesDecrypt)
    ->Name("AES-256-CBC decrypt")
    ->Arg(kSizes[0])
    ->Arg(kSizes[1])
    ->Unit(benchmark::kMillisecond);

BENCHMARK(AesStreamEncrypt)
    ->Name("AES-256-CBC encrypt stream")
    ->Arg(kSizes[0])
    ->Arg(kSizes[1])
    ->Unit(benchmark::kMillisecond);
BENCHMARK(AesStreamDecrypt)
    ->Name("AES-256-CBC decrypt stream")
    ->Arg(kSizes[0])
    ->Arg(kSizes[1])
    ->Unit(benchmark::kMillisecond);

BENCHMARK(FreshBuffer)
    ->Name("fresh zeroed buffer")
    ->Arg(kSizes[0])
    ->Arg(kSizes[1])
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  orv::bench::TCommandLine commandLine(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CapturingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (commandLine.Smoke()) return commandLine.ExitCode();

  struct Row {
    const char* name;
    const char* algorithm;
    bool decrypt;
  };
  const Row rows[] = {
      {"SHA-256", "sha256", false},
      {"AES-256-CBC encrypt", "aes-256-cbc", false},
      {"AES-256-CBC decrypt", "aes-256-cbc", true},
      {"AES-256-CBC encrypt stream", "aes-256-cbc", false},
      {"AES-256-CBC decrypt stream", "aes-256-cbc", true},
  };
  std::printf("\n%-28s %10s %14s %14s %8s\n", "MB/s (10^6 bytes)", "buffer", "ours",
              "openssl speed", "ratio");
  int rowsMet = 0;
  int rowsCompared = 0;
  for (const Row& row : rows) {
    for (const std::int64_t size : kSizes) {
      const std::string name = std::string(row.name) + "/" + std::to_string(size);
      const auto ours = reporter.rates.find(name);
      if (ours == reporter.rates.end()) continue;  // filtered out
      const double reference = OpenSslRate(row.algorithm, size, row.decrypt);
      const double oursMB = ours->second / 1e6;
      if (reference <= 0) {
        std::printf("%-28s %7lld KiB %14.1f %14s %8s\n", row.name,
                    static_cast<long long>(size / 1024), oursMB, "unavailable", "-");
        continue;
      }
      const double ratio = ours->second / reference;
      ++rowsCompared;
      if (ratio >= 0.9) ++rowsMet;
      std::printf("%-28s %7lld KiB %14.1f %14.1f %7.0f%%\n", row.name,
                  static_cast<long long>(size / 1024), oursMB, reference / 1e6, ratio * 100);
    }
  }
  for (const std::int64_t size : kSizes) {
    const auto fresh = reporter.rates.find("fresh zeroed buffer/" + std::to_string(size));
    if (fresh != reporter.rates.end())
      std::printf("%-28s %7lld KiB %14.1f   (allocation and first touch alone)\n",
                  "fresh zeroed buffer", static_cast<long long>(size / 1024), fresh->second / 1e6);
  }
  std::printf("Goal, at least 90%% of openssl's figure: met in %d of %d rows\n", rowsMet,
              rowsCompared);
  return 0;
}
