#pragma once
/* Where the library writes the UTF-8 texts that conversions from the script
   make (V8T_UTF8STRING, and V8T_VARIANT holding a string).

   allocate(size, &data) returns an owner, which the library keeps in the
   slot's _v8Data, and sets data to room for size bytes and a terminating
   zero; release(owner) runs when the slot is cleared (v8_value_clear). A
   caller whose owner can give the text away (a string object of its own)
   takes a large text without a copy. Without them the library uses a heap of
   its own. Set both, or neither, before v8_init; they never change
   afterwards. */
#include "orvandel_v8.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void* (*V8TextAlloc)(int32_t size, char** data);
typedef void (*V8TextFree)(void* owner);

ORV_V8_API void v8_set_text_allocator(V8TextAlloc allocate, V8TextFree release);

#ifdef __cplusplus
}
#endif
