#pragma once
// The errors whose outcome callers tell apart from the rest: a transaction's
// end, and a request whose reply was lost.
#include "common/exceptions.h"

namespace orv {

// A commit whose reply never came, and the server could not be asked
// afterwards whether it took it: the work may be stored or not, so the
// caller treats it as possibly stored and never sends it again blindly.
class ECommitOutcomeUnknown : public EClientError {
 public:
  using EClientError::EClientError;
};

// A request that changes data went out and the connection broke before its
// reply came: the server may have carried it out or not. It is not sent
// again on its own; a caller that sends the same work again first learns
// what the server holds, so that nothing is done twice.
class EReplyLost : public EClientError {
 public:
  using EClientError::EClientError;
};

}  // namespace orv
