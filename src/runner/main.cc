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
  EnterRunPhase(TRunPhase::Login);
  // The first read is kept; only then are the secrets blanked in argv.
  const std::vector<std::string> params = CommandLineParams();
  HideSecretArguments(argc, argv);
  const std::optional<std::string> environmentPassword = TakeEnvironmentPassword();
  RestoreTerminationSignals();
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
  AwaitTerminationInProgress();
  return code;
}
