#include "client/v8/process_end.h"

#include "orvandel_v8_process_end.h"

namespace orv {

void PrepareScriptEngineProcessEnd() noexcept {
#if defined(__SANITIZE_ADDRESS__)
  // Under LeakSanitizer the contexts hand every host object back at the end,
  // as without this call, so that what stays allocated is a real leak and
  // not a collection spared on purpose.
#else
  v8_process_ending();
#endif
}

}  // namespace orv
