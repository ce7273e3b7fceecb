// apprunner_parent: a parent process for the runner's apprunner mode, for
// tests. It makes the channel under a random identifier, starts
//   <runner> [runner arguments...] -apprunner <id>
// from its main thread (the runner's parent-death signal follows the thread
// that started it), writes the runner's pid into the block, and then takes
// requests as JSON lines on standard input, printing one JSON line for each:
//
//   {"command":"<ID>","flags":["NeedResult","NeedMeta","NeedError",
//    "ArgsInMemory","ArgsInFile"],"args":"...","timeout":60000}
//       sends a command and waits for its answer
//       with "repeat":N the command is sent N times, each after the answer
//       to the one before; the line answers the last and adds "elapsed_ms",
//       the time from the first command to the last answer
//   {"wait":"answer","timeout":60000}   waits for an answer without sending
//   {"wait":"exit","timeout":60000}     waits for the runner to end
//   {"memory":"runner"}                 the runner's memory now
//
// An answer line: {"answered":true,"status":N,"result":"...","meta":"...",
// "pid":N}; "answered" is false when no answer came in time. An exit line
// adds "exit" (the exit code, -1 for a signal, -2 when it still runs) and
// "maxrss_kb", the runner's peak resident memory (0 while it runs). A memory
// line: {"vmhwm_kb":N,"vmrss_kb":N}, the runner's peak and current resident
// memory from /proc (0 when it cannot be read).
// With --runner-output=<file> first, the runner's output goes to that file;
// otherwise to this program's standard error. At the end of its input it
// waits up to a minute for the runner to end, then ends it, and unlinks the
// channel's objects.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "parent_channel.h"

extern char** environ;

namespace {

using orv::TJSONDocument;
using orv::TJSONValue;
using orv::test::ParentChannel;
using TFlag = orv::TSharedData::TFlag;

std::optional<TFlag> FlagNamed(std::string_view name) {
  if (name == "ArgsInMemory") return TFlag::ArgsInMemory;
  if (name == "ArgsInFile") return TFlag::ArgsInFile;
  if (name == "NeedMeta") return TFlag::NeedMeta;
  if (name == "NeedResult") return TFlag::NeedResult;
  if (name == "NeedError") return TFlag::NeedError;
  return std::nullopt;
}

class Runner {
 public:
  Runner(std::vector<std::string> argv, const std::string& outputFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outputFile.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    } else {
      posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
  }
  ~Runner() {
    if (pid_ > 0 && !exit_) {
      ::kill(pid_, SIGTERM);
      WaitExit(std::chrono::seconds(60));
    }
  }
  pid_t pid() const { return pid_; }

  // The exit code (-1 for a signal), or nothing while it runs past timeout.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exit_) {
      int status = 0;
      struct rusage usage {};
      const pid_t ended = ::wait4(pid_, &status, WNOHANG, &usage);
      if (ended == pid_) {
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        maxRssKb_ = usage.ru_maxrss;
      } else if (ended < 0) {
        exit_ = -1;
      } else if (std::chrono::steady_clock::now() >= deadline) {
        return std::nullopt;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return exit_;
  }
  long maxRssKb() const { return maxRssKb_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_;
  long maxRssKb_ = 0;
};

// A "Name:   N kB" line of /proc/<pid>/status; 0 when there is none.
long StatusKb(pid_t pid, std::string_view name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':')
      return std::atol(line.c_str() + name.size() + 1);
  }
  return 0;
}

void PrintAnswer(ParentChannel& channel, bool answered, std::string_view extra = {}) {
  std::string line = "{\"answered\":";
  line += answered ? "true" : "false";
  line += ",\"status\":" + std::to_string(int(channel.data().status));
  line += ",\"result\":";
  orv::AppendJSONString(line, channel.Result(), false);
  line += ",\"meta\":";
  orv::AppendJSONString(line, channel.Meta(), false);
  line += ",\"pid\":" + std::to_string(channel.data().pid);
  line += extra;
  line += "}";
  std::cout << line << std::endl;
}

std::chrono::milliseconds TimeoutOf(const TJSONValue& request) {
  const TJSONValue* timeout = request.Find("timeout");
  return std::chrono::milliseconds(timeout != nullptr ? std::stoll(std::string(timeout->Text()))
                                                      : 60000);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> params(argv + 1, argv + argc);
  std::string outputFile;
  if (!params.empty() && params.front().starts_with("--runner-output=")) {
    outputFile = params.front().substr(std::string_view("--runner-output=").size());
    params.erase(params.begin());
  }
  if (params.empty()) {
    std::cerr << "usage: apprunner_parent [--runner-output=<file>] <runner> [arguments...]\n";
    return 2;
  }
  ParentChannel channel;
  params.push_back("-apprunner");
  params.push_back(channel.id());
  Runner runner(params, outputFile);
  if (runner.pid() <= 0) {
    std::cerr << "cannot start " << params.front() << "\n";
    return 1;
  }
  channel.data().pid = runner.pid();

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    TJSONDocument request;
    try {
      request.Parse(line);
    } catch (const std::exception& e) {
      std::cerr << "bad request: " << e.what() << "\n";
      return 2;
    }
    const TJSONValue& root = *request.Root();
    const auto timeout = TimeoutOf(root);
    if (const TJSONValue* wait = root.Find("wait")) {
      if (wait->Text() == "exit") {
        const std::optional<int> exit = runner.WaitExit(timeout);
        PrintAnswer(channel, false,
                    ",\"exit\":" + std::to_string(exit.value_or(-2)) +
                        ",\"maxrss_kb\":" + std::to_string(runner.maxRssKb()));
      } else {
        PrintAnswer(channel, channel.WaitAnswer(timeout));
      }
      continue;
    }
    if (root.Find("memory") != nullptr) {
      std::cout << "{\"vmhwm_kb\":" << StatusKb(runner.pid(), "VmHWM")
                << ",\"vmrss_kb\":" << StatusKb(runner.pid(), "VmRSS") << "}" << std::endl;
      continue;
    }
    std::uint8_t flags = 0;
    if (const TJSONValue* names = root.Find("flags")) {
      for (const TJSONValue* name : names->Children()) {
        if (std::optional<TFlag> flag = FlagNamed(name->Text())) {
          flags |= orv::TSharedData::Bit(*flag);
        }
      }
    }
    const TJSONValue* command = root.Find("command");
    const TJSONValue* args = root.Find("args");
    const TJSONValue* repeat = root.Find("repeat");
    const long times =
        repeat != nullptr ? std::max(1L, std::atol(std::string(repeat->Text()).c_str())) : 1;
    const auto start = std::chrono::steady_clock::now();
    bool answered = true;
    for (long i = 0; i < times && answered; ++i) {
      channel.Send(command != nullptr ? command->Text() : "", flags,
                   args != nullptr ? args->Text() : "");
      answered = channel.WaitAnswer(timeout);
    }
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    PrintAnswer(channel, answered,
                repeat != nullptr ? ",\"elapsed_ms\":" + std::to_string(elapsed.count()) : "");
  }
  runner.WaitExit(std::chrono::seconds(60));
  return 0;
}
