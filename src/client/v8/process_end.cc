#include "client/v8/process_end.h"

#include "orvandel_v8_process_end.h"

namespace orv {

void PrepareScriptEngineProcessEnd() noexcept { v8_process_ending(); }

}  // namespace orv
