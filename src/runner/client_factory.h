#pragma once
// The client facade the program runs with.
#include <memory>

#include "runner/runner_client.h"

namespace orv::runner {

std::unique_ptr<IRunnerClient> MakeRunnerClient(TSessionErrorCallback onError);

}  // namespace orv::runner
