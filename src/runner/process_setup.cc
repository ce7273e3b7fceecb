#include "runner/process_setup.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cfenv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/command_line.h"

extern char** environ;

namespace orv::runner {

void HideSecretArguments(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (IsSecretSwitch(argv[i])) {
      char* value = argv[++i];
      std::memset(value, '*', std::strlen(value));
    }
  }
}

std::optional<std::string> TakeEnvironmentPassword() {
  const std::string prefix = std::string(kPasswordVariable) + "=";
  std::optional<std::string> password;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (!text.starts_with(prefix)) continue;
    if (!password) password = std::string(text.substr(prefix.size()));
    // The block the process started with is what /proc/<pid>/environ shows.
    std::memset(*entry + prefix.size(), 0, text.size() - prefix.size());
  }
  ::unsetenv(kPasswordVariable);
  return password;
}

void RestoreTerminationSignals() {
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void MaskFloatingPointExceptions() { ::fedisableexcept(FE_ALL_EXCEPT); }

void FollowParentDeath() {
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) std::_Exit(1);
}

}  // namespace orv::runner
