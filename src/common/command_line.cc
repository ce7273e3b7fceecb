/*
 * Turns the process's arguments into a list of switches with their values. The arguments are read
 * once and kept; CmdLineSwitches without arguments blanks the secret values in a copy and hands
 * that to the overload that does the parsing, so its result holds no password or login token.
 */
#include "common/command_line.h"

#include <fstream>
#include <iterator>

#include "rtl/text.h"

namespace orv {

namespace {

struct TParsedSwitch {
  std::string_view key;
  std::string_view inlineValue;
  // Tells "-a:" (an empty value of its own) from "-a", which takes the next parameter.
  bool hasInlineValue = false;
};

// The parameter must not be empty, and the views point into it, so it must outlive the result.
// Only the first colon splits: "-a:b:c" gives key "a" and value "b:c".
TParsedSwitch ParseSwitch(std::string_view param) {
  TParsedSwitch parsed;
  param.remove_prefix(1);  // the "-"
  const auto colon = param.find(':');
  if (colon == std::string_view::npos) {
    parsed.key = param;
  } else {
    parsed.key = param.substr(0, colon);
    parsed.inlineValue = param.substr(colon + 1);
    parsed.hasInlineValue = true;
  }
  return parsed;
}

bool IsSwitch(std::string_view param) { return !param.empty() && param.front() == '-'; }

std::vector<std::string> ReadCommandLineParams() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<std::string> params;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    params.emplace_back(all, start, end - start);
    start = end + 1;
  }
  if (!params.empty()) params.erase(params.begin());  // the program name
  return params;
}

}  // namespace

std::vector<std::string> CommandLineParams() {
  // Read once: the program blanks secrets in its argument vector after this
  // first read, and the kernel's view would show the blanked values.
  static const std::vector<std::string> params = ReadCommandLineParams();
  return params;
}

bool IsSecretSwitch(std::string_view param) {
  return SameText(param, "-password") || SameText(param, "-logintoken");
}

std::vector<std::string> WithoutSecretValues(std::span<const std::string> params) {
  std::vector<std::string> result(params.begin(), params.end());
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (IsSecretSwitch(result[i])) {
      // Emptied rather than erased, so the other parameters keep their positions; the step past it
      // keeps the value from being examined as a switch.
      if (i + 1 < result.size()) result[++i].clear();
      continue;
    }
    const std::size_t colon = result[i].find(':');
    if (colon != std::string::npos && IsSecretSwitch(std::string_view(result[i]).substr(0, colon)))
      result[i].resize(colon + 1);
  }
  return result;
}

TCmdLineSwitches CmdLineSwitches() {
  const std::vector<std::string> params = WithoutSecretValues(CommandLineParams());
  return CmdLineSwitches(params);
}

TCmdLineSwitches CmdLineSwitches(std::span<const std::string> params) {
  TCmdLineSwitches switches;
  for (const std::string& param : params) {
    if (!IsSwitch(param)) continue;
    const TParsedSwitch current = ParseSwitch(param);
    TCmdLineSwitch entry{std::string(current.key), {}};
    // The value comes from the first switch with the same key, so "-a:1 -a:2" gives two entries,
    // both with value "1".
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (!IsSwitch(params[i])) continue;
      const TParsedSwitch first = ParseSwitch(params[i]);
      if (!SameText(first.key, current.key)) continue;
      if (first.hasInlineValue) {
        entry.Value = first.inlineValue;
      } else if (i + 1 < params.size()) {
        // Taken whatever it looks like: "-a -b" gives "a" the value "-b", and "b" still gets its
        // own entry.
        entry.Value = params[i + 1];
      }
      break;
    }
    switches.push_back(std::move(entry));
  }
  return switches;
}

}  // namespace orv
