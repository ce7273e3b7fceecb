/* The bridge's export for a program that is about to end; apart from
   orvandel_v8.h, which nearly every file includes, because only the end of a
   program uses it. */
#ifndef ORVANDEL_V8_PROCESS_END_H
#define ORVANDEL_V8_PROCESS_END_H

#include "orvandel_v8.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Tells the library that the process ends once its engines are gone. From
   then on v8_context_free runs no full collections: the host objects of the
   context's script objects are not handed back (the process end reclaims
   them), and freeing a context costs no more than node's own clean-up. */
ORV_V8_API void v8_process_ending(void);

#ifdef __cplusplus
}
#endif

#endif
