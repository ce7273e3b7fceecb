// A small program for a DevTools client to debug: it starts the debugger of
// a script context on a free loopback port, waits until a client lets it
// run, evaluates a script with a debugger statement, and ends once the
// client has left.
//
// Usage: devtools_debuggee <scratch folder> [timer]
// With "timer" the script instead starts an interval timer whose callback
// runs every few milliseconds until the client leaves: a client that pauses
// then stops inside node's own timer code.
// Prints one line each, in this order:
//   "listening <port>"         the debugger waits for a client
//   "running"                  a client let the script run
//   "result <value>"           the script's value
//   "notice <kind> <message>"  each record of the context's error callback
//   "done"                     the client left; the debugger stopped
// Between them, lines that begin with "debug: " carry the debug output.
// Exit code 0 only when all of that happened; a watchdog ends a run that
// hangs with exit code 3.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "client/devtools/v8_debugger.h"
#include "client/v8/v8_engine.h"
#include "rtl/debug_output.h"
#include "rtl/platform.h"

namespace {

using namespace orv;
using namespace std::chrono_literals;

constexpr const char* kScriptName = "/debuggee/script.js";
// Line 2 pauses; stepping over lines 3 and 4 makes value 42.
constexpr const char* kScript =
    "let value = 6;\n"
    "debugger;\n"
    "value = value * 7;\n"
    "value;\n";
constexpr const char* kTimerScriptName = "/debuggee/timer.js";
// The callback's line 3 is where a client sets its breakpoint.
constexpr const char* kTimerScript =
    "let ticks = 0;\n"
    "const timer = setInterval(function tick() {\n"
    "  ticks = ticks + 1;\n"
    "}, 5);\n"
    "ticks;\n";
constexpr auto kWatchdog = 120s;

std::mutex g_print_lock;

// One line to standard output at once (the notice comes from a connection
// thread).
void Print(const std::string& line) {
  std::lock_guard lock(g_print_lock);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

int Run(bool timer) {
  std::atomic<bool> client_left{false};
  Tv8Debugger::SetDefaultPort(0);
  Tv8Engine engine(nullptr, nullptr, nullptr);
  // The context starts bare: the module loader needs the script API's classes.
  engine.bootstrap_script({});
  engine.ExportClasses();
  std::unique_ptr<Tv8Context> context = engine.NewContext(false, [&](TErrorData* error) {
    const std::string message = BridgeText(error->_error);
    Print("notice " + std::to_string(error->_kind) + " " + message);
    if (message == Tv8Debugger::kClientDisconnected) client_left = true;
  });
  Tv8Debugger* debugger = context->DebuggerStart(0);
  Print("listening " + std::to_string(Tv8Debugger::Port()));
  if (!debugger->WaitForDebuggerClient()) {
    Print("the wait for a client was stopped");
    return 4;
  }
  Print("running");
  const double result = timer ? context->Eval<double>(kTimerScriptName, kTimerScript)
                              : context->Eval<double>(kScriptName, kScript);
  Print("result " + std::to_string(static_cast<long long>(result)));
  while (!client_left) {
    debugger->ProcessMessages();
    std::this_thread::sleep_for(1ms);
  }
  context->DebuggerStop();
  context.reset();
  engine.Destroy();
  Print("done");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool timer = argc == 3 && std::string(argv[2]) == "timer";
  if (argc != 2 && !timer) {
    std::fputs("usage: devtools_debuggee <scratch folder> [timer]\n", stderr);
    return 2;
  }
  std::thread([] {
    std::this_thread::sleep_for(kWatchdog);
    Print("watchdog: the run hangs");
    ::_exit(3);
  }).detach();

  // The program's folders stay inside the scratch folder.
  const std::filesystem::path scratch = argv[1];
  std::filesystem::create_directories(scratch / "home");
  std::filesystem::create_directories(scratch / "tmp");
  TFakePlatform platform;
  platform.Variables["HOME"] = scratch / "home";
  platform.Variables["TMPDIR"] = scratch / "tmp";
  TPlatformOverride use_platform(platform);
  SetDebugOutputHandler([](std::string_view text) { Print("debug: " + std::string(text)); });
  int code = 1;
  try {
    code = Run(timer);
  } catch (const std::exception& error) {
    Print(std::string("failed: ") + error.what());
  }
  Tv8Engine::Cleanup();
  return code;
}
