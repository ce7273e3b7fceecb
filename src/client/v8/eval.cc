#include "client/v8/eval.h"

namespace orv::detail {

std::string EvaluationResultError(std::string_view message) {
  return "Error getting javascript evaluation result value: " + std::string(message);
}

}  // namespace orv::detail
