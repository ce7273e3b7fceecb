#include "runner/client_factory.h"

#include "common/exceptions.h"

namespace orv::runner {

std::unique_ptr<IRunnerClient> MakeRunnerClient(TSessionErrorCallback /*onError*/) {
  throw EClientError(
      "This build of orvandel.command cannot log in yet: the client session is not part of it");
}

}  // namespace orv::runner
