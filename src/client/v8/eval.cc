/*
 * Compiles the Tv8Eval instantiations shared by the program and builds the error text used when
 * delivering an asynchronous result throws.
 */
#include "client/v8/eval.h"

namespace orv::detail {

std::string EvaluationResultError(std::string_view message) {
  return "Error getting javascript evaluation result value: " + std::string(message);
}

}  // namespace orv::detail

namespace orv {

// clang-format off
#define ORV_V8_INSTANTIATE_EVAL(T) template class Tv8Eval<T>;
// Keep this list equal to the extern one in eval.h: a type declared only there can fail to link.
ORV_V8_INSTANTIATE_EVAL(void)
ORV_V8_COMMON_VALUE_TYPES(ORV_V8_INSTANTIATE_EVAL)
ORV_V8_INSTANTIATE_EVAL(RefPtr<Tv8JsObject>)
ORV_V8_INSTANTIATE_EVAL(RefPtr<Tv8Function>)
#undef ORV_V8_INSTANTIATE_EVAL
// clang-format on

}  // namespace orv
