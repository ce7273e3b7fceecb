#pragma once
// The client facade the program runs with.
#include <memory>

#include "runner/runner_client.h"

namespace orv::runner {

// The client of the program's one run; the process ends once it is gone.
std::unique_ptr<IRunnerClient> MakeRunnerClient(TSessionErrorCallback onError);

// Rolls back the server transactions the process still has open, for an end
// of the process that skips the run's own end (the abrupt end's hook). False
// when one could not be rolled back (the log says why). The working copies
// their saves marked as stored get their former marks back.
bool RollBackAtProcessEnd() noexcept;

// Whether the client may still have work at an abrupt end of the process
// (IRunnerClient::AtScriptProcessEnd): an import ran that waited for a save
// or held its check-out in a scope, the script may have written copies
// still to mark, or an undo in a scope keeps the copies it removed. Any
// thread.
bool ClientEndWorkMayBeNeeded() noexcept;

}  // namespace orv::runner
