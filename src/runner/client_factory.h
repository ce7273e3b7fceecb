#pragma once
// The client facade the program runs with.
#include <memory>

#include "runner/runner_client.h"

namespace orv::runner {

// The client of the program's one run; the process ends once it is gone.
std::unique_ptr<IRunnerClient> MakeRunnerClient(TSessionErrorCallback onError);

}  // namespace orv::runner
