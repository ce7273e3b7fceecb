// The argument vector that node starts with, built from the program's own
// arguments. Kept free of node and V8 headers so tests can check it alone.
#pragma once

#include <string>
#include <vector>

namespace orv::bridge {

struct NodeArguments {
  std::vector<std::string> argv;           // what node's initialisation gets
  std::vector<std::string> read_folders;   // from "-allow-fs-read <folder>"
  std::vector<std::string> write_folders;  // from "-allow-fs-write <folder>"

  bool restricted() const { return !read_folders.empty() || !write_folders.empty(); }
};

// Walks the program's arguments (without the program name). Only three
// switches are recognised, in any letter case: "-ide" (skipped), and
// arguments beginning with "-allow-fs-read" / "-allow-fs-write", whose next
// argument is a folder (kept in its own case). Nothing else reaches node.
NodeArguments BuildNodeArguments(int argc, const char* const* argv);

}  // namespace orv::bridge
