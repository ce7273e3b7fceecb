#pragma once
// A helper process of a test (a peer server, the openssl command), started
// without a shell. Its standard output can be read line by line or up to a
// text, its standard input can be written to; the process is ended with
// SIGTERM when the object goes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace orv::test {

class ChildProcess {
 public:
  // Starts argv[0] (a full path) with argv. With captureOutput its standard
  // output and error go to ReadLine; otherwise to /dev/null. With pipeInput
  // its standard input comes from WriteInput; otherwise it is the test's.
  // With environment ("NAME=value" entries) that is its whole environment,
  // apart from the sanitizer settings, which it always shares with the test
  // (so that a fault of the child is reported as the test's are); otherwise
  // it gets the test's.
  ChildProcess(const std::vector<std::string>& argv, bool captureOutput, bool pipeInput = false,
               const std::optional<std::vector<std::string>>& environment = std::nullopt) {
    int pipeFds[2] = {-1, -1};
    int inputFds[2] = {-1, -1};
    if (captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (pipeInput && ::pipe2(inputFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipeInput) posix_spawn_file_actions_adddup2(&actions, inputFds[0], STDIN_FILENO);
    if (captureOutput) {
      posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
      posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    if (environment) {
      for (const std::string& entry : *environment) envp.push_back(const_cast<char*>(entry.c_str()));
      for (char** entry = environ; *entry != nullptr; ++entry)
        if (IsSanitizerSetting(*entry)) envp.push_back(*entry);
      envp.push_back(nullptr);
    }
    int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(),
                           environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (captureOutput) ::close(pipeFds[1]);
    if (pipeInput) ::close(inputFds[0]);
    output_ = pipeFds[0];
    input_ = inputFds[1];
    if (rc != 0) {
      pid_ = -1;
      if (output_ >= 0) ::close(output_);
      CloseInput();
      throw std::runtime_error("cannot start " + argv[0]);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      Wait();
    }
    if (output_ >= 0) ::close(output_);
    CloseInput();
  }

  // The process id; -1 once it has been waited for.
  pid_t pid() const { return pid_; }

  // Writes text to the process's standard input; false when it is gone.
  bool WriteInput(std::string_view text) {
    // A process that ended must fail the write, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    while (!text.empty()) {
      ssize_t n = ::write(input_, text.data(), text.size());
      if (n <= 0) return false;
      text.remove_prefix(std::size_t(n));
    }
    return true;
  }
  void CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // The next line of output (without its line feed); nothing when the
  // output ended or no line came within timeoutMs.
  std::optional<std::string> ReadLine(int timeoutMs = 10000) {
    std::optional<std::string> line = ReadUntil("\n", timeoutMs);
    if (line) line->pop_back();
    return line;
  }

  // What it printed up to and with the next occurrence of text; nothing
  // when the output ended or text did not come within timeoutMs.
  std::optional<std::string> ReadUntil(std::string_view text, int timeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (auto at = buffer_.find(text); at != std::string::npos) {
        std::string head = buffer_.substr(0, at + text.size());
        buffer_.erase(0, at + text.size());
        return head;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      pollfd entry{output_, POLLIN, 0};
      if (left <= 0 || ::poll(&entry, 1, int(left)) <= 0) return std::nullopt;
      char chunk[4096];
      ssize_t n = ::read(output_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, std::size_t(n));
    }
  }
  // What arrived but was not read yet.
  const std::string& Unread() const { return buffer_; }

  // Everything it printed until it ended.
  std::string ReadAll() {
    std::string all = buffer_;
    buffer_.clear();
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(output_, chunk, sizeof chunk)) > 0) all.append(chunk, std::size_t(n));
    return all;
  }

  // Waits for the end; the exit code, or -1 when a signal ended it.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Waits at most timeoutMs for the end; the exit code (-1 when a signal
  // ended it), or nothing when it still runs.
  std::optional<int> WaitFor(int timeoutMs) {
    if (pid_ <= 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int status = 0;
      pid_t ended = ::waitpid(pid_, &status, WNOHANG);
      if (ended == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (ended < 0) return -1;
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      ::usleep(10000);
    }
  }

  // Runs argv to its end; its output goes to output. True when it exited 0.
  static bool Run(const std::vector<std::string>& argv, std::string& output) {
    ChildProcess child(argv, true);
    output = child.ReadAll();
    return child.Wait() == 0;
  }

 private:
  static bool IsSanitizerSetting(std::string_view entry) {
    for (std::string_view name : {"ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS="})
      if (entry.starts_with(name)) return true;
    return false;
  }

  pid_t pid_ = -1;
  int output_ = -1;
  int input_ = -1;
  std::string buffer_;
};

}  // namespace orv::test
