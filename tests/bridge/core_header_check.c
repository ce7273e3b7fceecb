/* The interface header is plain C as well: this file only has to compile. */
#include "orvandel_v8.h"

int orv_bridge_header_compiles_as_c(void) {
  TArg slot = {V8T_INT32, 0, 0, 0};
  return (int)sizeof(slot) + (int)sizeof(TCallContext);
}
