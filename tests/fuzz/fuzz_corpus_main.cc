// Replays the corpus of every fuzz target: the files of
// <corpus>/<target>/ (every input that ever failed, and small seeds) and the
// fixtures that seeds.txt names for the target. Any fault of a reader ends
// the program (a crash, or an exception from outside the project's family);
// a target without a single input is a fault of the corpus.
//
//   fuzz_corpus <tests/fuzz folder> <tests/fixtures folder>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"

namespace fs = std::filesystem;

namespace orv::fuzz {

namespace {

std::map<std::string, TTarget>& Targets() {
  static std::map<std::string, TTarget> targets;
  return targets;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The files of a pattern "folder/*suffix" below root.
std::vector<fs::path> Matching(const fs::path& root, const std::string& pattern) {
  const std::size_t star = pattern.find('*');
  const fs::path folder = root / pattern.substr(0, pattern.rfind('/', star));
  const std::string suffix = pattern.substr(star + 1);
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.size() >= suffix.size() && name.ends_with(suffix))
      files.push_back(entry.path());
  }
  return files;
}

}  // namespace

bool RegisterTarget(const char* name, TTarget target) {
  Targets()[name] = target;
  return true;
}

}  // namespace orv::fuzz

int main(int argc, char** argv) {
  using namespace orv::fuzz;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <tests/fuzz folder> <tests/fixtures folder>\n", argv[0]);
    return 2;
  }
  const fs::path fuzzDir = argv[1], fixtures = argv[2];
  std::multimap<std::string, std::string> seeds;  // target -> fixture pattern
  std::istringstream lines(ReadFile(fuzzDir / "seeds.txt"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string target, pattern;
    if (words >> target >> pattern) seeds.emplace(target, pattern);
  }
  UseFuzzingLimits();
  int failures = 0;
  for (const auto& [name, target] : Targets()) {
    std::vector<fs::path> inputs;
    if (fs::is_directory(fuzzDir / "corpus" / name))
      for (const auto& entry : fs::directory_iterator(fuzzDir / "corpus" / name))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    for (auto [it, end] = seeds.equal_range(name); it != end; ++it)
      for (const fs::path& file : Matching(fixtures, it->second)) inputs.push_back(file);
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& input : inputs) {
      const std::string bytes = ReadFile(input);
      target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%-18s %zu inputs\n", name.c_str(), inputs.size());
    if (inputs.empty()) {
      std::fprintf(stderr, "%s: no input to replay\n", name.c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
