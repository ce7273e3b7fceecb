#include "rtl/shell_execute.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

#include "rtl/system_error.h"

extern char** environ;

namespace orv {

namespace {

// The shell's code for what errno says went wrong.
std::int32_t ShellCode(int error) {
  switch (error) {
    case ENOENT:
      return kShellFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kShellPathNotFound;
    case EACCES:
    case EPERM:
      return kShellAccessDenied;
    case ENOMEM:
      return kShellOutOfMemory;
    case ENOEXEC:
      return kShellBadFormat;
    default:
      return kShellOutOfResources;
  }
}

std::int32_t Failed(int error) {
  SetLastSystemError(error);
  return ShellCode(error);
}

// A URL: a scheme of two or more letters, digits, "+", "-" or "." that
// begins with a letter, then ":" (one letter would be a drive).
bool IsUrl(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return false;
  }
  return true;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The executable of that name in a folder of PATH; empty when none has one.
std::string FindOnPath(std::string_view name) {
  const char* variable = std::getenv("PATH");
  const std::string_view path = variable != nullptr ? variable : "/usr/local/bin:/usr/bin:/bin";
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find(':', begin);
    if (end == std::string_view::npos) end = path.size();
    std::string folder(path.substr(begin, end - begin));
    if (folder.empty()) folder = ".";
    std::string candidate = folder + "/" + std::string(name);
    if (IsExecutableFile(candidate)) return candidate;
    begin = end + 1;
  }
  return {};
}

// Starts the program at `path` with the argument vector `argv` and lets a
// background thread reap it. 0, or the errno value of the failure.
int Spawn(const std::string& path, const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (int error = ::posix_spawn_file_actions_init(&actions); error != 0) return error;
  if (int error = ::posix_spawnattr_init(&attributes); error != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return error;
  }
  // The program can neither read the runner's input nor write into its
  // output, which a parent process may be reading; its errors still go to
  // the runner's standard error.
  int error = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (error == 0) error = ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (error == 0) error = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The engine blocks and ignores signals of its own; the program starts
  // with none blocked and every handler at its default.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  if (error == 0) error = ::posix_spawnattr_setsigmask(&attributes, &none);
  if (error == 0) error = ::posix_spawnattr_setsigdefault(&attributes, &all);
  if (error == 0) error = ::posix_spawnattr_setpgroup(&attributes, 0);
  if (error == 0) {
    error = ::posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  pid_t pid = 0;
  if (error == 0) {
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, pointers.data(), environ);
  }
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return error;
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the process stays a zombie until the program ends.
  }
  return 0;
}

std::int32_t Start(const std::string& path, std::vector<std::string> argv) {
  const int error = Spawn(path, argv);
  return error == 0 ? kShellSuccess : Failed(error);
}

// A path that cannot pass for an option of the helper it is given to.
std::string NoOption(std::string path) { return path.starts_with("-") ? "./" + path : path; }

std::int32_t OpenWithOpener(const std::string& target) {
  const std::string opener = FindOnPath(kShellOpener);
  if (opener.empty()) {
    SetLastSystemError(ENOENT);
    return kShellNoAssociation;
  }
  return Start(opener, {std::string(kShellOpener), NoOption(target)});
}

}  // namespace

std::int32_t ShellOpen(std::string_view file, const std::vector<std::string>& args) {
  if (file.empty()) return Failed(ENOENT);
  const std::string name(file);
  if (IsUrl(name)) return OpenWithOpener(name);
  if (name.find('/') == std::string::npos) {
    if (std::string program = FindOnPath(name); !program.empty()) {
      std::vector<std::string> argv{name};
      argv.insert(argv.end(), args.begin(), args.end());
      return Start(program, std::move(argv));
    }
  }
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return Failed(errno);
  if (S_ISREG(st.st_mode) && ::access(name.c_str(), X_OK) == 0) {
    std::vector<std::string> argv{name};
    argv.insert(argv.end(), args.begin(), args.end());
    return Start(name, std::move(argv));
  }
  return OpenWithOpener(name);
}

std::int32_t ShellPrint(std::string_view file, const std::vector<std::string>& args) {
  if (file.empty()) return Failed(ENOENT);
  const std::string name(file);
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return Failed(errno);
  if (!S_ISREG(st.st_mode)) {
    SetLastSystemError(EISDIR);
    return kShellNoAssociation;
  }
  const std::string spooler = FindOnPath(kShellSpooler);
  if (spooler.empty()) {
    SetLastSystemError(ENOENT);
    return kShellNoAssociation;
  }
  std::error_code failed;
  const std::string full = std::filesystem::absolute(name, failed).string();
  if (failed) return Failed(failed.value());
  std::vector<std::string> argv{std::string(kShellSpooler)};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(full);
  return Start(spooler, std::move(argv));
}

}  // namespace orv
