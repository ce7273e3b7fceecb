#pragma once
// Runs a script with the system's node, without a shell in between, and
// returns what it printed on standard output.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

extern char** environ;

namespace orv::test {

inline constexpr const char* kNodePath = "/usr/bin/node";

inline bool HaveNode() { return ::access(kNodePath, X_OK) == 0; }

// Nothing when node could not be run or ended with an error.
inline std::optional<std::string> RunNode(const std::string& script) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  std::string e = "-e";
  char* argv[] = {const_cast<char*>(kNodePath), e.data(), const_cast<char*>(script.c_str()),
                  nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, kNodePath, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string output;
  if (rc == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) output.append(buffer, n);
  }
  ::close(pipeFds[0]);
  if (rc != 0) return std::nullopt;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

// The bytes of a text as lower-case hexadecimal digits, the form in which
// the scripts report what they read.
inline std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

}  // namespace orv::test
