/*
 * Turns the host's command line into node's argument list: one pass collects the folders that
 * follow the file-system switches, then fixed flags are joined, when restricted, by one permission
 * flag per folder.
 */
#include "node_arguments.h"

#include <algorithm>
#include <string_view>

namespace orv::bridge {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    // Changes ASCII letters only, whatever the locale; the bytes of UTF-8 sequences pass
    // unchanged.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
  });
  return out;
}

}  // namespace

NodeArguments BuildNodeArguments(int argc, const char* const* argv) {
  NodeArguments result;
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    const std::string arg = Lower(argv[i]);
    std::vector<std::string>* folders = nullptr;
    if (arg.starts_with("-allow-fs-read")) {
      folders = &result.read_folders;
    } else if (arg.starts_with("-allow-fs-write")) {
      folders = &result.write_folders;
    }
    // "-ide" and every other argument are not node's business.
    if (folders == nullptr) continue;
    // Taken from argv, not from the lowered copy, so the path keeps its case: "-Allow-FS-Read"
    // "/Data" adds "/Data".
    if (i + 1 < argc && argv[i + 1] != nullptr) folders->emplace_back(argv[i + 1]);
    // Steps over the folder, so one that looks like a switch is not read as one.
    ++i;
  }

  result.argv = {"Orvandel",           "--title=Orvandel",       "--expose-gc",
                 "--expose-internals", "--allow-natives-syntax", "--experimental-vm-modules"};
  if (result.restricted()) {
    result.argv.emplace_back("--permission");
    for (const auto& folder : result.read_folders)
      result.argv.push_back("--allow-fs-read=" + folder);
    for (const auto& folder : result.write_folders)
      result.argv.push_back("--allow-fs-write=" + folder);
  }
  result.argv.emplace_back("--no-node-snapshot");
  return result;
}

}  // namespace orv::bridge
