/* The bridge's exports for the end of a program; apart from orvandel_v8.h,
   which nearly every file includes, because only the end of a program uses
   them. */
#ifndef ORVANDEL_V8_PROCESS_END_H
#define ORVANDEL_V8_PROCESS_END_H

#include "orvandel_v8.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Tells the library that the process ends once its engines are gone. From
   then on v8_context_free runs no full collections: once node's environment
   of the context is gone, the host objects of the context's weak script
   objects (those a collection would hand back) go back through their
   class's _free without one, and the script objects no longer lead to them.
   Freeing a context then costs little more than node's own clean-up. */
ORV_V8_API void v8_process_ending(void);

/* Called when script ends the process (process.exit(), or an exception that
   no handler takes) with the exit code it asked for, before node ends the
   process: the host leaves its trace of the run (a last answer, a log line)
   and returns the exit code the process ends with. The engine cannot be used
   from it. */
typedef int32_t (*V8ProcessExitCallback)(int32_t exit_code);

/* Host hook for every context made from now on; null removes it (the
   process then ends with the script's exit code). */
ORV_V8_API void v8_set_process_exit_callback(V8ProcessExitCallback callback);

#ifdef __cplusplus
}
#endif

#endif
