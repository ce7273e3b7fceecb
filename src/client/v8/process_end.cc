#include "client/v8/process_end.h"

#include "orvandel_v8_process_end.h"
#include "rtl/address_sanitizer.h"

namespace orv {

void PrepareScriptEngineProcessEnd() noexcept {
#if ORV_ADDRESS_SANITIZER
  // Under LeakSanitizer the contexts collect at their end, as without this
  // call, so that what stays allocated is a real leak and not an object the
  // collections would have found unreachable.
#else
  v8_process_ending();
#endif
}

}  // namespace orv
