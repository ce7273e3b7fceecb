/* The bridge's export for the host's bookkeeping of the script objects its
   objects are bound to; apart from orvandel_v8.h, which nearly every file
   includes, because only that bookkeeping uses it. */
#ifndef ORVANDEL_V8_TWINS_H
#define ORVANDEL_V8_TWINS_H

#include "orvandel_v8.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Whether the handle of a wrapped object (v8_object_new) still holds its
   script object. The engine empties it as soon as it collects the object;
   the host hears of that only later, through the free callback of the
   object's class, and must not hand the empty handle to script in between
   (it reads as undefined). Needs no lock: the handle is only read. */
ORV_V8_API bool v8_object_alive(V8Object object);

#ifdef __cplusplus
}
#endif

#endif
