#include "runner/process_setup.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <utility>

#include "common/atomic_file_writer.h"
#include "common/command_line.h"
#include "common/log.h"
#include "orvandel_v8.h"
#include "rtl/main_thread_queue.h"
#include "runner/result_files.h"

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

namespace {

// The signals that end the run with a trace: a kill's default, Ctrl-C and a
// closed terminal.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

void MaskEndingSignals(int how) {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndingSignals) sigaddset(&set, signal);
  ::pthread_sigmask(how, &set, nullptr);
}

}  // namespace

void HoldTerminationSignals() {
  // Blocked first: threads started from here on inherit the mask, so a held
  // signal waits for the main thread's handler.
  MaskEndingSignals(SIG_BLOCK);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
}

void ReleaseTerminationSignals() { MaskEndingSignals(SIG_UNBLOCK); }

void MaskFloatingPointExceptions() { ::fedisableexcept(FE_ALL_EXCEPT); }

void FollowParentDeath() {
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) std::_Exit(1);
}

namespace {

// Set once before anything can fail fatally; read only at the end.
char fatal_error_file[4096];

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

[[noreturn]] void EndWithErrorFile(std::string_view reason, std::string_view detail) {
  if (fatal_error_file[0] != '\0') {
    const int fd = ::open(fatal_error_file, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd >= 0) {
      WriteAll(fd, "\xEF\xBB\xBF");
      WriteAll(fd, reason);
      if (!detail.empty()) {
        WriteAll(fd, ": ");
        WriteAll(fd, detail);
      }
      ::close(fd);
    }
  }
  static constexpr std::string_view kNotice = "The run ended on a failure it cannot recover from\n";
  WriteAll(STDERR_FILENO, kNotice);
  ::_exit(1);
}

[[noreturn]] void OnTerminate() noexcept {
  const char* detail = "";
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      EndWithErrorFile("The run ended because the program ran out of memory", "");
    } catch (const std::exception& e) {
      detail = e.what();
    } catch (...) {
    }
  }
  EndWithErrorFile("The run ended on an error that could not be handled", detail);
}

void OnEngineOutOfMemory(const char* location, int32_t isHeap) {
  EndWithErrorFile(isHeap != 0 ? "The run ended because the script heap ran out of memory"
                               : "The run ended because the program ran out of memory",
                   location != nullptr ? location : "");
}

// The signal handler only wakes the watcher (a write to a pipe is safe in
// a handler); the watcher does the rest with the program's ordinary means.
int termination_pipe[2] = {-1, -1};

std::atomic<TAbruptEndHook> abrupt_end_hook{nullptr};

// Set by the handler: the watcher is ending the process.
// What a terminating signal meets: the run going on, a signal being handled
// (the watcher ends the process by it), or the process ending by the run's
// own exit, whose static objects the watcher must not touch any more.
enum TTerminationState : int { tsRunning, tsTerminating, tsEnding };
std::atomic<int> termination_state{tsRunning};
static_assert(std::atomic<int>::is_always_lock_free, "set in a signal handler");

// A SIGHUP the starter ignored (nohup) stays ignored.
bool hangup_ignored = false;

void OnTerminationSignal(int signal) {
  int state = tsRunning;
  if (!termination_state.compare_exchange_strong(state, tsTerminating) && state == tsEnding)
    return;
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(termination_pipe[1], &byte, 1);
  errno = saved;
}

// What the main thread does at a signal's end. Guarded by
// main_thread_end_sync, as are the flags below.
std::mutex main_thread_end_sync;
std::condition_variable main_thread_end_changed;
std::function<void()> main_thread_end_work;
// The main thread ran the work, or waits for the signal's end where it no
// longer serves its queue (AwaitTerminationInProgress).
bool main_thread_end_done = false;
bool main_thread_parked = false;
std::atomic<TMainThreadEndWorkNeeded> main_thread_end_needed{nullptr};

// Hands the client's end work to the main thread and waits for it (with a
// deadline); the main thread stays in the procedure until the signal's end.
void RunMainThreadEndWork() noexcept {
  try {
    if (const TMainThreadEndWorkNeeded needed = main_thread_end_needed.load();
        needed != nullptr && !needed())
      return;
    {
      std::lock_guard lock(main_thread_end_sync);
      if (!main_thread_end_work || main_thread_parked) return;
    }
    const bool queued = Queue([] {
      std::function<void()> work;
      {
        std::lock_guard lock(main_thread_end_sync);
        work = main_thread_end_work;
      }
      try {
        if (work) work();
      } catch (const std::exception& e) {
        Log().LogError("The run's end could not finish its work", e.what());
      }
      {
        std::lock_guard lock(main_thread_end_sync);
        main_thread_end_done = true;
      }
      main_thread_end_changed.notify_all();
      // The watcher ends the process by the signal: nothing of the script
      // runs meanwhile.
      for (;;) ::pause();
    });
    if (!queued) return;
    std::unique_lock lock(main_thread_end_sync);
    if (!main_thread_end_changed.wait_for(lock, kMainThreadEndTime, [] {
          return main_thread_end_done || main_thread_parked;
        }))
      Log().LogError("The run's end could not finish its work: the main thread did not come "
                     "to it in time");
  } catch (...) {
    WriteAll(STDERR_FILENO, "The run's end could not finish its work\n");
  }
}

std::mutex termination_answer_sync;
TTerminationAnswer termination_answer;

void AnswerAtTermination(const std::string& text) noexcept {
  try {
    std::lock_guard lock(termination_answer_sync);
    if (termination_answer) termination_answer(text);
  } catch (...) {
    WriteAll(STDERR_FILENO, "The parent could not be answered at the signal's end\n");
  }
}

void WatchTermination(const std::string& resultFile, const std::string& errorFile) {
  char byte = 0;
  ssize_t got = 0;
  do {
    got = ::read(termination_pipe[0], &byte, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1) return;
  const int signal = static_cast<unsigned char>(byte);
  // A result written in full stays, but the run did not end as a success:
  // the error file says why the exit code says so.
  struct stat status {};
  const bool resultWhole = !resultFile.empty() && ::stat(resultFile.c_str(), &status) == 0;
  std::string text =
      TerminatedText(signal) + (resultWhole ? " after its result was written in full" : "");
  bool errorFileWritten = false;
  try {
    Log().LogError(text);
    Log().Save();
    if (!errorFile.empty()) {
      WriteTextWithBom(errorFile, text);
      errorFileWritten = true;
    }
  } catch (...) {
    WriteAll(STDERR_FILENO, TerminatedText(signal) + "\n");
  }
  // The server would keep what the run left open in its transactions, with
  // their locks, until its session expires.
  const bool clean = RunAbruptEndHook();
  // What a script's process.exit has the client do, too.
  RunMainThreadEndWork();
  try {
    if (!clean) {
      text += std::string("; ") + kLeftOpenText;
      Log().LogError(text);
    }
    // What the hook logged, too.
    Log().Save();
    if (!clean && errorFileWritten) WriteTextWithBom(errorFile, text);
  } catch (...) {
    if (!clean) WriteAll(STDERR_FILENO, std::string(kLeftOpenText) + "\n");
  }
  AnswerAtTermination(text);
  // Files half-written (an extraction's, a download's) would stay hidden
  // beside the user's files for ever. Last: no file can be started after
  // it, and the error file is written by then.
  RemoveUnfinishedFiles();
  // Ends the process as the signal would have.
  std::signal(signal, SIG_DFL);
  ::kill(::getpid(), signal);
}

}  // namespace

std::string TerminatedText(int signal) {
  const char* name = signal == SIGINT ? "SIGINT" : signal == SIGHUP ? "SIGHUP" : "SIGTERM";
  return std::string("The run was ended by the signal ") + name;
}

void SetAbruptEndHook(TAbruptEndHook hook) { abrupt_end_hook.store(hook); }

void SetMainThreadEndWork(std::function<void()> work) {
  std::lock_guard lock(main_thread_end_sync);
  main_thread_end_work = std::move(work);
}

void SetMainThreadEndWorkNeeded(TMainThreadEndWorkNeeded needed) {
  main_thread_end_needed.store(needed);
}

void SetTerminationAnswer(TTerminationAnswer answer) {
  std::lock_guard lock(termination_answer_sync);
  termination_answer = std::move(answer);
}

bool RunAbruptEndHook() noexcept {
  const TAbruptEndHook hook = abrupt_end_hook.load();
  return hook == nullptr || hook();
}

void LeaveTraceOnTermination(const std::string& resultFile, const std::string& errorFile) {
  if (termination_pipe[0] < 0) {
    if (::pipe2(termination_pipe, O_CLOEXEC) != 0) return;
    struct sigaction hangup {};
    ::sigaction(SIGHUP, nullptr, &hangup);
    hangup_ignored = (hangup.sa_flags & SA_SIGINFO) == 0 && hangup.sa_handler == SIG_IGN;
    std::thread(WatchTermination, resultFile, errorFile).detach();
  }
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kEndingSignals) {
    if (signal == SIGHUP && hangup_ignored) {
      // Left ignored, as the starter (nohup) had it.
      std::signal(SIGHUP, SIG_IGN);
    } else {
      ::sigaction(signal, &action, nullptr);
    }
  }
  // A signal held since the start is handled now.
  ReleaseTerminationSignals();
}

bool TerminationUnderWay() noexcept { return termination_state.load() == tsTerminating; }

void AwaitTerminationInProgress() {
  // From here on a signal finds the process ending with the run's own exit
  // code: it changes nothing (the run's files are written by now).
  int state = tsRunning;
  if (termination_state.compare_exchange_strong(state, tsEnding) || state == tsEnding) return;
  // The watcher's kill ends every thread; each wake-up here was some other
  // signal's. The watcher waits for no end work of the main thread's from
  // here: the run that set it is over.
  {
    std::lock_guard lock(main_thread_end_sync);
    main_thread_parked = true;
  }
  main_thread_end_changed.notify_all();
  for (;;) ::pause();
}

void LeaveErrorFileAtFatalEnd(const std::string& errorFile) {
  if (errorFile.size() >= sizeof fatal_error_file) return;
  std::memcpy(fatal_error_file, errorFile.c_str(), errorFile.size() + 1);
  std::set_terminate(OnTerminate);
  v8_set_out_of_memory_callback(OnEngineOutOfMemory);
}

}  // namespace orv::runner
