#pragma once
// The errors of a transaction's end that callers tell apart from the rest.
#include "common/exceptions.h"

namespace orv {

// A commit whose reply never came, and the server could not be asked
// afterwards whether it took it: the work may be stored or not, so the
// caller treats it as possibly stored and never sends it again blindly.
class ECommitOutcomeUnknown : public EClientError {
 public:
  using EClientError::EClientError;
};

}  // namespace orv
