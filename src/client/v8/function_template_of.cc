// The method and static method templates of the common signatures,
// compiled once for every file that registers members.
#include "client/v8/function_template_of.h"

namespace orv {

// clang-format off
#define ORV_V8_INSTANTIATE_MEMBERS(R, ...)                                    \
  template class TClassMemberCallbackTemplate<                                \
      true, R, detail::TNoRest __VA_OPT__(, ) __VA_ARGS__>;                   \
  template class TClassMemberCallbackTemplate<                                \
      false, R, detail::TNoRest __VA_OPT__(, ) __VA_ARGS__>;
ORV_V8_COMMON_SIGNATURES(ORV_V8_INSTANTIATE_MEMBERS)
// clang-format on
#undef ORV_V8_INSTANTIATE_MEMBERS

}  // namespace orv
