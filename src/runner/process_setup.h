#pragma once
// What the program does to its own process before the run: keep secrets out
// of what other users can read in /proc, let the usual signals end it, and
// set the floating-point environment scripts expect.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace orv::runner {

// The environment variable that may carry the password instead of -password.
inline constexpr const char* kPasswordVariable = "ORVANDEL_PASSWORD";

// Overwrites the values that follow -password and -logintoken (letter case
// ignored) in the argument vector with "*", so /proc/<pid>/cmdline and ps no
// longer show them. Read the command line first (CommandLineParams keeps its
// first read).
void HideSecretArguments(int argc, char** argv);

// The value of ORVANDEL_PASSWORD, which is then wiped from the process's
// environment block and removed from the environment, so neither
// /proc/<pid>/environ nor a started program sees it. Nothing when unset.
std::optional<std::string> TakeEnvironmentPassword();

// SIGTERM and SIGINT end the process, even when the starter ignored them;
// but from here they are held (blocked, and SIGHUP too) until
// LeaveTraceOnTermination can leave their trace, or ReleaseTerminationSignals
// lets them end the process as before. Called first thing in main, so that a
// signal that comes while the process starts is not an end without a trace.
void HoldTerminationSignals();
// Lets held signals end the process by their default action (a run that
// ends before it watched them).
void ReleaseTerminationSignals();

// Masks every floating-point exception for the whole process.
void MaskFloatingPointExceptions();

// Asks the kernel to send SIGTERM when the parent process ends; ends the
// process at once when the parent has already gone.
void FollowParentDeath();

// From here on, a failure the program cannot recover from still leaves the
// run's error file at errorFile and ends the process with exit code 1: an
// exception that escapes where none may (std::terminate) and the script
// engine running out of memory, which it cannot survive. Written without
// allocating, since memory may be what ran out.
void LeaveErrorFileAtFatalEnd(const std::string& errorFile);

// What must happen before the process ends without the run's own end (a
// script's process.exit, SIGTERM): the SIGTERM watcher below calls it before
// it lets the signal end the process, and the runner when a script ends the
// process. It answers false when it failed to leave the server clean (the
// run must then not count as a success). Any thread; none until set (true).
using TAbruptEndHook = bool (*)() noexcept;
void SetAbruptEndHook(TAbruptEndHook hook);
bool RunAbruptEndHook() noexcept;

// What the run's client still does on the main thread when a signal ends
// the run, as it does when a script ends the process (the check-outs and
// copies of imports nothing will save go; see IRunnerClient::
// AtScriptProcessEnd). The SIGTERM watcher below hands it to the main thread
// once the abrupt end's hook has run, and waits for it kMainThreadEndTime at
// most: a main thread held in a script that never yields, or in a request,
// is not waited for longer. The main thread then stays in it until the
// signal ends the process, so the script changes nothing more. Set and
// cleared on the main thread (what is set is only ever called there); none
// by default.
inline constexpr std::chrono::seconds kMainThreadEndTime{10};
void SetMainThreadEndWork(std::function<void()> work);
// Whether that work may have anything to do (any thread, cheap): when it
// says no, the watcher does not wait for the main thread. None: always.
using TMainThreadEndWorkNeeded = bool (*)() noexcept;
void SetMainThreadEndWorkNeeded(TMainThreadEndWorkNeeded needed);

// Who waits for the runner's answer besides the files (the parent of an
// apprunner): the SIGTERM watcher below hands it the run's last text before
// the signal ends the process. Setting another (or none) waits for a call
// in progress, so that what the answer uses may go once this returns.
using TTerminationAnswer = std::function<void(const std::string& text)>;
void SetTerminationAnswer(TTerminationAnswer answer);

// What the error file of a run ended by the signal (SIGTERM, SIGINT or
// SIGHUP) says: "The run was ended by the signal SIGTERM".
std::string TerminatedText(int signal);
// What the error file and log add when a transaction the run left open
// could not be rolled back at its abrupt end.
inline constexpr const char* kLeftOpenText =
    "a transaction the run left open could not be rolled back, and the server keeps it until "
    "its session ends";

// From here on, SIGTERM (and SIGINT, and SIGHUP unless the starter ignored
// it, which it then stays) no longer ends the process without a trace: a
// watcher thread logs "The run was ended by the signal SIGTERM" (or the
// signal's own name; written out
// at once), writes that text as the error file at errorFile (none when
// empty; when the result file resultFile exists already, the text says that
// it is whole: the run still ends by the signal, not as a success), runs the
// abrupt end's hook (when it fails, the error file says so too), answers as
// SetTerminationAnswer says, and then lets the signal end the process as
// before. A signal held since HoldTerminationSignals is handled so once the
// first call has set the handler. The first call starts the watcher with its
// files; a later one sets the handler again. The engine's start leaves the
// handler alone. A script's own process.on('SIGTERM') takes the signal over,
// as in node.
void LeaveTraceOnTermination(const std::string& resultFile, const std::string& errorFile);

// Whether a terminating signal's end is under way (LeaveTraceOnTermination):
// its watcher writes the run's error file, and the run's own end writes
// none (nor a result) that would race it. Any thread.
bool TerminationUnderWay() noexcept;

// For the end of main: when a SIGTERM has come (one a script sent itself
// just before its run settled, say), the watcher above is ending the process
// by it, so the process must not end first as if the run had succeeded: this
// waits for that end. Returns at once otherwise, and from then on a signal
// is ignored: the process ends with the run's exit code, and the watcher
// never wakes while the process destroys its static objects.
void AwaitTerminationInProgress();

}  // namespace orv::runner
