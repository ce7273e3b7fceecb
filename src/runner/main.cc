// orvandel.command: runs a script application of an Orvandel server.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/crypto.h"
#include "common/environment.h"
#include "common/log.h"
#include "rtl/run_phases.h"
#include "runner/client_factory.h"
#include "runner/process_setup.h"
#include "runner/result_files.h"
#include "runner/runner.h"
#include "runner/switches.h"

namespace {

// Before anything else, even the libraries' own start-up code (node's takes
// a while): a signal from here on is held until the run can leave its trace
// (the error file, the parent's answer). The program's pre-initialisers run
// once every library is loaded, before any library's initialiser.
void HoldSignalsFromTheStart(int, char**, char**) { orv::runner::HoldTerminationSignals(); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const hold_signals_from_the_start)(
    int, char**, char**) = HoldSignalsFromTheStart;

}  // namespace

int main(int argc, char** argv) {
  using namespace orv;
  using namespace orv::runner;
  EnterRunPhase(TRunPhase::Login);
  // The first read is kept; only then are the secrets blanked in argv.
  const std::vector<std::string> params = CommandLineParams();
  HideSecretArguments(argc, argv);
  const std::optional<std::string> environmentPassword = TakeEnvironmentPassword();
  const TRunnerSwitches switches = ParseRunnerSwitches(params);
  // A runner that serves a parent ends with it.
  if (!switches.AppRunner.empty()) FollowParentDeath();
  if (IsAbsolutePath(switches.Out)) LeaveErrorFileAtFatalEnd(ErrorFileName(switches.Out));

  SetAbruptEndHook(RollBackAtProcessEnd);
  SetMainThreadEndWorkNeeded(ClientEndWorkMayBeNeeded);
  CheckCryptoLibrary(Log());
  TRunner runner(MakeRunnerClient, std::cout, std::cin);
  const int code = runner.Run(params, environmentPassword);
  Environment().RemoveFallbackTemporaryDir();
  ReportRunPhases(std::cerr);
  // A signal still held (the run ended before it watched them) ends the
  // process by its default action.
  ReleaseTerminationSignals();
  AwaitTerminationInProgress();
  return code;
}
