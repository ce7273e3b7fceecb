#pragma once
// Python's json module as an independent judge of the texts we write.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "rtl/scratch_dir.h"

namespace orv::test {

// Runs python3 with the script and the files; returns its standard output
// and error and sets ok from its exit status.
inline std::string RunPython(const std::string& script, const std::vector<std::string>& texts,
                             bool& ok) {
  ScratchDir dir;
  std::string command = "python3 " + (dir / "check.py");
  { std::ofstream(dir / "check.py") << script; }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string file = dir.path();
    file += "/t";
    file += std::to_string(i);
    file += ".json";
    std::ofstream(file, std::ios::binary) << texts[i];
    command += " " + file;
  }
  command += " 2>&1";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    ok = ::pclose(pipe) == 0;
  } else {
    ok = false;
    output = "cannot start python3";
  }
  return output;
}

// Empty when python3's json.loads accepts every text (decoded as strict
// UTF-8); else python's complaint. Not strict: raw control characters in
// strings pass too, as the indented form writes them.
inline std::string PythonRejects(const std::vector<std::string>& texts, bool strict = true) {
  static const char* kScript = R"(import json, sys
strict = open(sys.argv[1]).read() == 'strict'  # the first file holds the mode
for name in sys.argv[2:]:
    with open(name, 'rb') as f:
        data = f.read()
    try:
        json.loads(data.decode('utf-8'), strict=strict)
    except Exception as e:
        print(name, repr(data[:200]), e)
        sys.exit(1)
)";
  bool ok = false;
  std::vector<std::string> files{strict ? "strict" : "lax"};
  files.insert(files.end(), texts.begin(), texts.end());
  std::string output = RunPython(kScript, files, ok);
  return ok ? std::string() : (output.empty() ? "python3 failed" : output);
}

// The result of a Python expression over the parsed text `d` (printed with
// print()).
inline std::string PythonEval(const std::string& text, const std::string& expression) {
  const std::string script =
      "import json, sys\nd = json.loads(open(sys.argv[1], 'rb').read()"
      ".decode('utf-8'))\nprint(" +
      expression + ")\n";
  bool ok = false;
  std::string output = RunPython(script, {text}, ok);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return ok ? output : "python3 failed: " + output;
}

}  // namespace orv::test
