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

int main(int argc, char** argv) {
  using namespace orv;
  using namespace orv::runner;
  // Before anything else: a signal from here on is held until the run can
  // leave its trace (the error file, the parent's answer).
  HoldTerminationSignals();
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
