/*
 * orvandel_v8.h - the flat C interface of the script bridge library
 * (liborvandel_v8.so) over the Node.js embedding library.
 *
 * The program never sees an engine type: it holds opaque pointers and handle
 * cells, fills the packed records below and hands over plain C function
 * pointers. No exception crosses this interface in either direction.
 *
 * Conventions
 * - Text is zero-terminated UTF-16 (char16_t) unless a comment says otherwise;
 *   value slots of type 102/202 carry UTF-8.
 * - bool is one byte (0 or 1); v8_init alone returns a 32-bit integer.
 * - Every record is packed: no gaps, fields in the order given, 64-bit
 *   pointers. Sizes and offsets are checked at compile time at the end.
 * - Handle cells: every export that gives the caller a script value, template
 *   or context returns an 8-byte cell that holds one persistent reference.
 *   The caller owns each cell and releases it with the matching export (see
 *   each export). A cell whose reference is empty stands for "no value".
 *   A wrapper record (v8_object_new, constructor callbacks) begins with such a
 *   reference, so its address works wherever a cell is expected; wrappers are
 *   freed by the library when the engine collects their object.
 * - Texts returned by exports and the text left in TCallContext._error live
 *   on the library's C heap; free them with v8_error_clear.
 *
 * Threads: an isolate belongs to the thread that made it; every export that
 * names an isolate, a context, a cell or a callback info is called on that
 * thread. "Callback-side" exports may only be called from inside a native
 * callback of the library (they take no lock and open no scope).
 */
#ifndef ORVANDEL_V8_H
#define ORVANDEL_V8_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>
#else
#include <assert.h>
#include <stdbool.h>
#include <uchar.h>
#endif

#define ORV_V8_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Opaque types ------------------------------------------------------ */

/* An engine instance (one per script thread). */
typedef struct OrvV8IsolateTag* V8Isolate;

/* Handle cells (and wrapper records, which begin with one). All cell kinds
   share one type because a wrapper or a cell of any kind may be passed
   wherever a handle is expected. */
typedef struct OrvV8CellTag* V8Handle;
typedef V8Handle V8Context;
typedef V8Handle V8Object;
typedef V8Handle V8Persistent;
typedef V8Handle V8ObjectTemplate;
typedef V8Handle V8ClassTemplate;
typedef V8Handle V8FunctionTemplate;
typedef V8Handle V8ClassConstructor;
typedef V8Handle V8PromiseResolver;

/* A transient script value handed to a callback; valid until it returns. */
typedef struct OrvV8ValueTag* V8Value;
/* The engine's description of the native call or property access in
   progress; valid only during the callback that received it. */
typedef struct OrvV8FunctionCallbackInfoTag* V8FunctionCallbackInfo;
typedef struct OrvV8PropertyCallbackInfoTag* V8PropertyCallbackInfo;
/* A host object bound to a script object; the library never looks inside. */
typedef void* ExternalObject;
/* The debugger of one context (v8_debugger_new). */
typedef struct OrvV8InspectorClientTag* V8InspectorClient;

/* ---- Type codes of value slots ---------------------------------------- */

enum {
  V8T_UNDEFINED = 0,
  V8T_BOOLEAN = 1,
  V8T_INT8 = 2,
  V8T_UINT8 = 3,
  V8T_INT16 = 4,
  V8T_UINT16 = 5,
  V8T_INT32 = 6,
  V8T_UINT32 = 7,
  V8T_INT64 = 8,
  V8T_UINT64 = 9,
  V8T_FLOAT = 10,
  V8T_DOUBLE = 11,
  V8T_DATE = 12,              /* int64 milliseconds since 1970-01-01 UTC; INT64_MIN is
                                 an Invalid Date */
  V8T_PSTRING = 101,          /* pointer to zero-terminated UTF-16 */
  V8T_PUTF8STRING = 102,      /* pointer to zero-terminated UTF-8 */
  V8T_STRING = 201,
  V8T_UTF8STRING = 202,
  V8T_OBJECT = 301,           /* host object bound to a script object */
  V8T_JSOBJECT = 302,         /* handle cell of a script object */
  V8T_CLASS_CONSTRUCTOR = 303,
  V8T_INTERFACE = 304,        /* like 301 */
  V8T_PROMISE = 305,
  V8T_PROMISE_RESOLVER = 306, /* towards the script only */
  V8T_FUNCTION = 307,
  V8T_MODULE_NAMESPACE = 308,
  V8T_VARIANT = 501,          /* decided at conversion from the script; its
                                 storage needs room for any type (8 bytes) */
  V8T_ARRAY = 600,
  V8T_ARRAY_BUFFER = 601,
  V8T_ARRAY_BUFFER_VIEW = 602,
  V8T_TYPED_ARRAY = 0x100000  /* + element type code 2..11 */
};

/* Wrapper flags (TClassTemplateClassData._flags, v8_object_new). */
enum {
  V8F_CREATING = 2, /* creating mark: set by the library only */
  V8F_OWNED = 4,    /* the caller keeps ownership: no _free call */
  V8F_STRONG = 8    /* no weak callback armed until v8_object_make_weak */
};

/* Script error types of v8_throw_exception. */
enum {
  V8E_ERROR = 0,
  V8E_RANGE_ERROR = 1,
  V8E_REFERENCE_ERROR = 2,
  V8E_SYNTAX_ERROR = 3,
  V8E_TYPE_ERROR = 4
};

/* Size, in UTF-16 units, of the buffers of the script-name exports. */
#define V8_SCRIPT_NAME_UNITS 260

/* ---- Packed records ---------------------------------------------------- */

#pragma pack(push, 1)

typedef void* (*V8Alloc)(int32_t length);
typedef void (*V8Free)(void* ptr);

/* Process set-up record of v8_init. */
typedef struct Tv8Platform {
  V8Alloc _alloc;      /* set by v8_init: allocates on the library's heap */
  V8Free _free;        /* set by v8_init: frees a block of that heap */
  int32_t _argc;       /* set by the caller */
  const char** _argv;  /* set by the caller: process arguments, no program name */
  char _version[50];   /* set by v8_init: engine version, zero-filled */
} Tv8Platform;

typedef struct TStackFrameInfo {
  int32_t _frame;               /* 0 for the innermost frame */
  int32_t _line;                /* 1-based */
  int32_t _column;              /* 1-based */
  char16_t* _source_line;       /* text of that line */
  char16_t* _source_url;        /* script name or source URL */
  char16_t* _source;            /* the script's whole source text */
} TStackFrameInfo;

typedef struct TErrorData {
  int32_t _kind;                /* 2: script error (all the library writes) */
  char16_t* _error;             /* the message */
  char16_t* _source_url;
  char16_t* _source_line;
  int32_t _line;                /* 1-based, -1 when missing */
  int32_t _column;              /* -1 when missing; base depends on the path */
  TStackFrameInfo* _call_stack; /* innermost first */
  int32_t _call_stack_size;
  uint8_t _handled;             /* set by _on_error to skip the context's callback */
  uint8_t _own_data;            /* reserved for the caller; the library writes 0 */
  uint8_t _action_handler[24];  /* reserved for the caller; the library writes 0 */
} TErrorData;

typedef void (*SuccessCallback)(V8Value result, void* callback_data);
typedef void (*ErrorCallback)(TErrorData* error_data, void* callback_data);

/* The caller's record for one compile, evaluation or call. */
typedef struct TCallContext {
  V8Isolate _isolate;
  V8Context _context;
  uint8_t _async;               /* 0: result in the slot; 1: via _on_success */
  SuccessCallback _on_success;
  ErrorCallback _on_error;      /* receives every error of the call, first */
  void* _call_data;             /* handed back to both callbacks */
  char16_t* _error;             /* set by the library; the caller frees it */
} TCallContext;

/* The value slot. */
typedef struct TArg {
  int32_t _v8VType;             /* type code */
  void* _v8VPtr;                /* where the value lives (may be null from the script);
                                   towards the script, an object code (301 to 308, 600)
                                   without a value is null, any other code undefined */
  int32_t _v8VSize;             /* text/array/buffer length; towards the script a text
                                   of length 0 or less ends at its first zero unit */
  void* _v8Data;                /* storage the library made; see v8_value_clear */
} TArg;

typedef void (*FunctionCallback)(V8FunctionCallbackInfo info, void* context_data,
                                 void* callback_data);
/* Makes the host object of a script object made by `new` (v8obj). A host
   that answers null after setting another script object as the call's result
   (v8_function_result_set) makes `new` give that object instead; the fresh
   object is then bound to nothing. */
typedef ExternalObject (*ObjectNewCallback)(V8Persistent v8obj, V8FunctionCallbackInfo info,
                                            const char16_t* class_name, void* context_data,
                                            void* data);
/* The engine collected a script object bound to `obj`; `v8obj` is the handle
   the class's _new received for it (one host object may have been bound to
   several script objects). */
typedef void (*ObjectFreeCallback)(ExternalObject obj, V8Persistent v8obj);
typedef void (*ObjectFunctionCallback)(ExternalObject obj, V8FunctionCallbackInfo info,
                                       void* context_data, void* data);
typedef void (*ObjectStaticFunctionCallback)(V8FunctionCallbackInfo info, void* context_data,
                                             void* data);
typedef void (*ObjectPropertyGetCallback)(ExternalObject obj, V8PropertyCallbackInfo info,
                                          void* context_data, void* data);
typedef void (*ObjectPropertySetCallback)(ExternalObject obj, V8PropertyCallbackInfo info,
                                          V8Value value, void* context_data, void* data);
typedef void (*ObjectStaticPropertyGetCallback)(V8PropertyCallbackInfo info, void* context_data,
                                                void* data);
typedef void (*ObjectStaticPropertySetCallback)(V8PropertyCallbackInfo info, V8Value value,
                                                void* context_data, void* data);
typedef void (*ObjectNamedPropertyGetCallback)(ExternalObject obj, const char16_t* name,
                                               V8PropertyCallbackInfo info, void* context_data,
                                               void* data);
typedef void (*ObjectNamedPropertySetCallback)(ExternalObject obj, const char16_t* name,
                                               V8PropertyCallbackInfo info, V8Value value,
                                               void* context_data, void* data);
typedef void (*ObjectNamedPropertyEnumCallback)(ExternalObject obj, V8PropertyCallbackInfo info,
                                                void* context_data, void* data);
typedef void (*ObjectNamedPropertyDeleteCallback)(ExternalObject obj, const char16_t* name,
                                                  V8PropertyCallbackInfo info,
                                                  void* context_data, void* data);
typedef void (*ObjectIndexedPropertyGetCallback)(ExternalObject obj, int32_t idx,
                                                 V8PropertyCallbackInfo info, void* context_data,
                                                 void* data);
typedef void (*ObjectIndexedPropertySetCallback)(ExternalObject obj, int32_t idx,
                                                 V8PropertyCallbackInfo info, V8Value value,
                                                 void* context_data, void* data);
typedef void (*ObjectIndexedPropertyDeleteCallback)(ExternalObject obj, int32_t idx,
                                                    V8PropertyCallbackInfo info,
                                                    void* context_data, void* data);
typedef int32_t (*ObjectIndexedPropertyLengthCallback)(ExternalObject obj,
                                                       V8PropertyCallbackInfo info,
                                                       void* context_data, void* data);

/* Called when the engine runs out of memory (its heap, or the memory the
   process may have), just before the process ends: location names where;
   is_heap is 1 for the script heap. The engine cannot be used from it. */
typedef void (*V8OutOfMemoryCallback)(const char* location, int32_t is_heap);

/* Called on every round of a synchronous wait for a promise (see
   v8_isolate_set_wait_callback). */
typedef void (*V8WaitCallback)(V8Isolate isolate, void* data);

/* Receives every text that the debugger sends to a front end: the session's
   id, the UTF-16 text (valid during the call only) and its length in units.
   Runs on the isolate's thread. */
typedef void (*DebuggerOutputCallback)(uint32_t session_id, const char16_t* text, int32_t length,
                                       void* user_data);

/* Descriptor records: allocated by the caller and kept alive, unmoved, for as
   long as the isolate lives (the library keeps their addresses). Fields marked
   "caller only" are never read by the library.
   Host objects come back through the class's _free when the engine collects
   their script object, at the latest when its context is freed; wrapper
   records still alive at v8_isolate_free (strong ones) are released there
   without a _free call. Instance members (methods, properties, handlers) run
   only for objects that carry a host object: otherwise the script gets a
   TypeError. Methods accept only instances of their class as receiver. */
typedef struct TClassTemplateClassData {
  uint8_t _reserved[8];                       /* caller only */
  V8ClassTemplate _template;                  /* used when called without new */
  V8ClassConstructor _constructor;            /* script subclass, preferred */
  struct TClassTemplateClassData* _base;      /* base class descriptor */
  int32_t _context_id;                        /* caller only */
  int32_t _id;                                /* low 16 bits: wrapper class id */
  const char16_t* _name;                      /* class name */
  ObjectNewCallback _new;                     /* null: no host objects */
  ObjectFreeCallback _free;
  int32_t _flags;                             /* V8F_* */
  uint8_t _isolate[8];                        /* caller only */
  void* _data;                                /* handed to _new */
  int32_t _new_args_count;                    /* -1: any number */
  int32_t _new_args_types[10];                /* caller only */
} TClassTemplateClassData;

/* Instance methods, static methods and global functions share one layout;
   _func holds the callback type of the use. */
typedef union TV8FunctionEntry {
  ObjectFunctionCallback method;          /* instance methods */
  ObjectStaticFunctionCallback static_method;
  FunctionCallback function;              /* global functions */
} TV8FunctionEntry;

typedef struct TClassTemplateFunctionData {
  uint8_t _reserved[8];
  const char16_t* _name;
  TV8FunctionEntry _func;
  void* _data;
  int32_t _result_type;                       /* caller only */
  uint8_t _result_type_template[8];           /* caller only */
  int32_t _args_count;                        /* -1: any number */
  int32_t _args_types[10];                    /* caller only */
} TClassTemplateFunctionData;
typedef TClassTemplateFunctionData TClassTemplateStaticFunctionData;
typedef TClassTemplateFunctionData TFunctionData;

/* Instance and static properties share one layout; _get/_set hold the
   callback types of the use. */
typedef union TV8PropertyGetEntry {
  ObjectPropertyGetCallback instance;
  ObjectStaticPropertyGetCallback static_property;
} TV8PropertyGetEntry;

typedef union TV8PropertySetEntry {
  ObjectPropertySetCallback instance;
  ObjectStaticPropertySetCallback static_property;
} TV8PropertySetEntry;

typedef struct TClassTemplatePropertyData {
  uint8_t _reserved[8];
  const char16_t* _name;
  TV8PropertyGetEntry _get;
  TV8PropertySetEntry _set;
  int32_t _type;                              /* caller only */
  uint8_t _type_template[8];                  /* caller only */
  void* _data;
} TClassTemplatePropertyData;
typedef TClassTemplatePropertyData TClassTemplateStaticPropertyData;

typedef struct TClassTemplateNamedPropertyData {
  uint8_t _reserved[8];
  ObjectNamedPropertyGetCallback _get;
  ObjectNamedPropertySetCallback _set;
  ObjectNamedPropertyEnumCallback _enum;
  int32_t _type;                              /* caller only */
  uint8_t _type_template[8];                  /* caller only */
  void* _data;
} TClassTemplateNamedPropertyData;

typedef struct TClassTemplateIndexedPropertyData {
  uint8_t _reserved[8];
  ObjectIndexedPropertyGetCallback _get;
  ObjectIndexedPropertySetCallback _set;
  ObjectIndexedPropertyDeleteCallback _delete;
  ObjectIndexedPropertyLengthCallback _length;
  int32_t _type;                              /* caller only */
  uint8_t _type_template[8];                  /* caller only */
  void* _data;
} TClassTemplateIndexedPropertyData;

/* A named handler whose `delete obj.name` reaches `_delete` (every other
   callback gets the address of `_named`, as a plain handler's do). */
typedef struct TClassTemplateDeletableNamedPropertyData {
  TClassTemplateNamedPropertyData _named;
  ObjectNamedPropertyDeleteCallback _delete;
} TClassTemplateDeletableNamedPropertyData;

#pragma pack(pop)

/* ---- Process, isolates, contexts --------------------------------------- */

/* Starts node and V8 once per process. Returns 1 when initialised (also when
   it already was), 0 on failure; v8_init_error then tells why. Refuses the
   file-access restriction switches "-allow-fs-read"/"-allow-fs-write": node 18
   has no permission model, and the program must not run unrestricted
   silently. After v8_cleanup the engine cannot start again in this process. */
ORV_V8_API int32_t v8_init(Tv8Platform* platform);
/* The reason of the last failed v8_init as a heap text (free it with
   v8_error_clear), or null when the last call succeeded. */
ORV_V8_API char16_t* v8_init_error(void);
ORV_V8_API void v8_cleanup(void);

ORV_V8_API V8Isolate v8_isolate_new(void);
/* Enters the isolate on the calling thread and holds its lock until
   v8_isolate_leave. */
ORV_V8_API void v8_isolate_enter(V8Isolate isolate);
ORV_V8_API void v8_isolate_leave(V8Isolate isolate);
ORV_V8_API void v8_isolate_free(V8Isolate isolate);
ORV_V8_API int64_t v8_isolate_adjust_amount_of_external_allocated_memory(V8Isolate isolate,
                                                                         int64_t change);
/* Host hook: callback(isolate, data) runs on every round of a synchronous
   wait for a promise (v8_eval_script, v8_eval_module, v8_function_call),
   after the event loop was pumped. A host whose asynchronous native members
   settle their promises from a main-thread work queue drains that queue here;
   otherwise a script that awaits such a member inside a synchronous wait
   would never finish. Null removes the hook. */
ORV_V8_API void v8_isolate_set_wait_callback(V8Isolate isolate, V8WaitCallback callback,
                                             void* data);

/* Host hook for every isolate made from now on: callback runs when the
   engine runs out of memory, before the process ends (with the engine's
   own report and an abort when the callback returns). Null removes it. */
ORV_V8_API void v8_set_out_of_memory_callback(V8OutOfMemoryCallback callback);

/* 1 while the isolate's event loop is running a callback or the isolate is
   running its microtasks (script runs from inside the loop, or in a promise
   continuation), else 0. A synchronous wait started inside the loop can run
   microtasks, platform tasks and the wait callback, but not the loop; one
   started inside a microtask checkpoint cannot even run microtasks, which do
   not nest. Work that needs either (module loading, files, timers, sockets,
   promise continuations) cannot finish during such a wait. */
ORV_V8_API int32_t v8_isolate_in_event_loop(V8Isolate isolate);

/* Makes a context (with a node environment) from the global template; every
   context has the globals "require", "debugBreak" and "DebugBreak". Returns a
   cell freed with v8_context_free, or null when node could not start in it. */
ORV_V8_API V8Context v8_context_new(V8Isolate isolate, int32_t context_id,
                                    V8ObjectTemplate global_template,
                                    ErrorCallback error_callback, void* context_data);
ORV_V8_API void v8_context_enter(V8Isolate isolate, V8Context context);
ORV_V8_API void v8_context_leave(V8Isolate isolate, V8Context context);
ORV_V8_API void v8_context_free(V8Isolate isolate, V8Context context);
/* New cell of the context's global object (free with v8_object_template_free). */
ORV_V8_API V8Object v8_global_object(V8Isolate isolate, V8Context context);
/* Runs the message pump (microtasks, platform tasks, the event loop without
   blocking) for up to `iterations` rounds. */
ORV_V8_API void v8_process_messages(V8Isolate isolate, V8Context context, int32_t iterations);

/* ---- Compile, evaluate, call -------------------------------------------- */

/* Failures go through the call context once each: _error receives a heap
   copy of the message, then _on_error gets the record, then the context's
   error callback unless _on_error marked it handled. The bool exports return
   false for a failure (an asynchronous call whose promise rejects still
   returns true: the rejection arrives through the callbacks). Evaluations
   and calls reset their result slot first. In synchronous mode an evaluation
   or v8_function_call whose value is a promise waits for it (unless the slot
   is of type V8T_PROMISE), pumping the event loop and running the isolate's
   wait callback on every round. */

ORV_V8_API bool v8_compile(TCallContext* call, const char16_t* name, const char16_t* source);
ORV_V8_API bool v8_eval_script(TCallContext* call, const char16_t* name, const char16_t* source,
                               TArg* result);
ORV_V8_API bool v8_eval_module(TCallContext* call, const char16_t* name, const char16_t* source,
                               TArg* result);
ORV_V8_API bool v8_function_call(TCallContext* call, V8Object receiver, V8Object function,
                                 TArg* result, int32_t argc, TArg** argv);
ORV_V8_API bool v8_constructor_call(TCallContext* call, V8Object constructor, TArg* result,
                                    int32_t argc, TArg** argv);
ORV_V8_API bool v8_object_function_call(TCallContext* call, V8Object object,
                                        const char16_t* member, TArg* result, int32_t argc,
                                        TArg** argv);
ORV_V8_API char16_t* v8_object_get(TCallContext* call, V8Object object, const char16_t* name,
                                   TArg* result);
ORV_V8_API void v8_object_set(TCallContext* call, V8Object object, const char16_t* name,
                              TArg* value);

/* ---- Values --------------------------------------------------------------- */

/* Conversions from the script return a mismatch text ("Expected js type is
   ... Actual type is ...") or null; free the text with v8_error_clear. */
ORV_V8_API char16_t* v8_value_get(V8Isolate isolate, V8Context context, void* unused,
                                  V8Value value, TArg* slot);
ORV_V8_API int32_t v8_value_get_type(V8Isolate isolate, V8Context context, void* unused,
                                     V8Value value);
/* The decimal text of a BigInt (or BigInt object) as String() gives it, the
   whole value however many bits it has; null for any other value. Free the
   text with v8_error_clear. */
ORV_V8_API char16_t* v8_value_bigint_text(V8Isolate isolate, V8Context context, void* unused,
                                          V8Value value);
ORV_V8_API void v8_value_clear(TArg* slot);
ORV_V8_API void v8_value_clear_ex(V8Isolate isolate, void* unused, TArg* slot);
ORV_V8_API int32_t v8_function_argument_count(V8FunctionCallbackInfo info);
ORV_V8_API char16_t* v8_function_argument_get(V8Isolate isolate, V8Context context,
                                              V8FunctionCallbackInfo info, int32_t index,
                                              TArg* slot);
ORV_V8_API int32_t v8_function_argument_get_type(V8Isolate isolate, V8Context context,
                                                 V8FunctionCallbackInfo info, int32_t index);
ORV_V8_API char16_t* v8_function_this_get(V8Isolate isolate, V8Context context,
                                          V8FunctionCallbackInfo info, TArg* slot);
ORV_V8_API void v8_function_result_set(V8Isolate isolate, V8Context context,
                                       V8FunctionCallbackInfo info, TArg* value);
ORV_V8_API char16_t* v8_property_this_get(V8Isolate isolate, V8Context context,
                                          V8PropertyCallbackInfo info, TArg* slot);
ORV_V8_API char16_t* v8_property_value_get(V8Isolate isolate, V8Context context, void* unused,
                                           V8Value value, TArg* slot);
ORV_V8_API int32_t v8_property_value_get_type(V8Isolate isolate, V8Context context,
                                              void* unused, V8Value value);
ORV_V8_API void v8_property_value_set(V8Isolate isolate, V8Context context,
                                      V8PropertyCallbackInfo info, TArg* value);
ORV_V8_API int32_t v8_object_get_type(V8Isolate isolate, V8Context context, V8Object object,
                                      const char16_t* name);
ORV_V8_API V8Object v8_array_new(V8Isolate isolate, V8Context context, uint32_t length);
ORV_V8_API uint32_t v8_array_length(V8Isolate isolate, void* unused, V8Object array);
ORV_V8_API char16_t* v8_array_get(V8Isolate isolate, V8Context context, V8Object array,
                                  uint32_t index, TArg* slot);
ORV_V8_API void v8_array_set(V8Isolate isolate, V8Context context, V8Object array,
                             uint32_t index, TArg* value);

/* ---- Templates and native callbacks -------------------------------------- */

ORV_V8_API V8ObjectTemplate v8_object_template_new(V8Isolate isolate,
                                                   int32_t internal_field_count);
/* Releases any cell (null ignored); the same routine as v8_class_template_free. */
ORV_V8_API void v8_object_template_free(V8Handle cell);
ORV_V8_API void v8_class_template_free(V8Handle cell);
ORV_V8_API V8ClassTemplate v8_class_template_new(V8Isolate isolate,
                                                 TClassTemplateClassData* data);
ORV_V8_API void v8_class_template_method(V8Isolate isolate, V8ClassTemplate class_template,
                                         TClassTemplateFunctionData* data, bool hidden);
ORV_V8_API void v8_class_template_static_method(V8Isolate isolate,
                                                V8ClassTemplate class_template,
                                                TClassTemplateStaticFunctionData* data,
                                                bool hidden);
ORV_V8_API void v8_class_template_property(V8Isolate isolate, V8ClassTemplate class_template,
                                           TClassTemplatePropertyData* data, bool hidden);
ORV_V8_API void v8_class_template_static_property(V8Isolate isolate,
                                                  V8ClassTemplate class_template,
                                                  TClassTemplateStaticPropertyData* data);
ORV_V8_API void v8_class_template_indexed_property(V8Isolate isolate,
                                                   V8ClassTemplate class_template,
                                                   TClassTemplateIndexedPropertyData* data);
ORV_V8_API void v8_class_template_named_property(V8Isolate isolate,
                                                 V8ClassTemplate class_template,
                                                 TClassTemplateNamedPropertyData* data);
ORV_V8_API void v8_class_template_const(V8Isolate isolate, V8ClassTemplate class_template,
                                        const char16_t* name, TArg* value);
ORV_V8_API void v8_class_template_inherit(V8Isolate isolate, V8ClassTemplate class_template,
                                          V8ClassTemplate parent);
ORV_V8_API V8ClassConstructor v8_class_template_get(V8Isolate isolate, V8Context context,
                                                    const char16_t* name);
ORV_V8_API V8FunctionTemplate v8_function_template_new(V8Isolate isolate, TFunctionData* data);
ORV_V8_API void v8_global_add_class(V8Isolate isolate, V8ObjectTemplate global_template,
                                    const char16_t* name, V8Handle class_template);
ORV_V8_API void v8_global_add_function(V8Isolate isolate, V8ObjectTemplate global_template,
                                       const char16_t* name, V8Handle function_template);
ORV_V8_API void v8_global_add_constant(V8Isolate isolate, V8ObjectTemplate global_template,
                                       const char16_t* name, TArg* value);
/* Indices of the class's instances reach the named handler `data` as their
   decimal text (a script's obj[7] is obj["7"]); for a class without an
   indexed handler of its own. */
ORV_V8_API void v8_class_template_indices_as_names(V8Isolate isolate,
                                                   V8ClassTemplate class_template,
                                                   TClassTemplateNamedPropertyData* data);
/* The length in UTF-16 units of the name a named handler's callback was
   given (a name may hold U+0000, which its zero-terminated text hides);
   -1 when the callback has no name. */
ORV_V8_API int32_t v8_property_name_length(V8PropertyCallbackInfo info);
ORV_V8_API void v8_property_enums_set(V8Isolate isolate, V8Context context,
                                      V8PropertyCallbackInfo info, const char16_t** names,
                                      int32_t count);
/* The named handler of `data->_named` with a deleter: `delete obj.name`
   for a name the object and its prototype chain lack calls `_delete` and
   gives true. With `indices_as_names` indices reach it as their decimal
   texts, deletion too (as v8_class_template_indices_as_names). */
ORV_V8_API void v8_class_template_deletable_named_property(
    V8Isolate isolate, V8ClassTemplate class_template,
    TClassTemplateDeletableNamedPropertyData* data, bool indices_as_names);
/* Answers a named enumeration with names of the given lengths in UTF-16
   units: a name may hold U+0000, which a zero-terminated text would cut. */
ORV_V8_API void v8_property_whole_enums_set(V8Isolate isolate, V8Context context,
                                            V8PropertyCallbackInfo info, const char16_t** names,
                                            const int32_t* lengths, int32_t count);

/* ---- Wrapped objects and promises ---------------------------------------- */

ORV_V8_API V8Persistent v8_object_new(V8Isolate isolate, V8Context context,
                                      V8ClassTemplate class_template,
                                      V8ClassConstructor constructor, ExternalObject obj,
                                      TClassTemplateClassData* data, int32_t flags);
ORV_V8_API void v8_object_make_weak(V8Isolate isolate, void* unused, V8Object object, bool weak);
ORV_V8_API void v8_object_seal(V8Isolate isolate, V8Context context, V8Object object);
ORV_V8_API ExternalObject v8_object_unwrap(V8Isolate isolate, V8Object object);
/* Live wrapped objects of the process. */
ORV_V8_API int32_t v8_object_count(void);
ORV_V8_API V8PromiseResolver v8_promise_resolver_new(V8Isolate isolate, V8Context context);
ORV_V8_API V8Object v8_promise_resolver_get(V8Isolate isolate, V8Context context,
                                            V8PromiseResolver resolver);
ORV_V8_API void v8_promise_resolve(V8Isolate isolate, V8Context context,
                                   V8PromiseResolver resolver, TArg* value, bool free_resolver);
ORV_V8_API void v8_promise_reject(V8Isolate isolate, V8Context context,
                                  V8PromiseResolver resolver, const char16_t* message,
                                  bool free_resolver);
/* Rejects with an Error carrying the message (and, unless null, the text
   `code` as its code property) and marks the promise handled, so that no
   unhandled rejection is reported for it. Unlike v8_promise_reject it pumps
   nothing: the promise's reactions run with the next script call or pump. */
ORV_V8_API void v8_promise_reject_handled(V8Isolate isolate, V8Context context,
                                          V8PromiseResolver resolver, const char16_t* message,
                                          const char16_t* code, bool free_resolver);
ORV_V8_API V8PromiseResolver v8_function_result_promise_resolver(V8FunctionCallbackInfo info);

/* ---- Errors and stack information ----------------------------------------- */

ORV_V8_API void v8_throw_exception(V8Isolate isolate, int32_t type, const char16_t* message);
ORV_V8_API void v8_error_clear(void* text);
ORV_V8_API void v8_error_data_clear(TErrorData* error_data);
ORV_V8_API int32_t v8_stack_info_get(V8Isolate isolate, int32_t max, TStackFrameInfo* frames);
ORV_V8_API void v8_stack_info_clear(int32_t count, TStackFrameInfo* frames);
/* Both fill a buffer of V8_SCRIPT_NAME_UNITS units; a name of that length or
   longer leaves no terminating zero (pass a longer, zeroed buffer). */
ORV_V8_API void v8_function_script_name_or_source_url(V8Isolate isolate, void* unused,
                                                      char16_t* buffer);
ORV_V8_API void v8_function_script_name_or_source_path(V8Isolate isolate, V8Context context,
                                                       char16_t* buffer);

/* ---- Debugger ----------------------------------------------------------------

   One debugger (inspector client) per debugged context, one session per
   front-end connection. The front end's protocol texts are queued from any
   thread and handled on the isolate's thread: by the next pump of the event
   loop when the isolate is idle, at the next interrupt check while a script
   runs, and by the pause loop while script execution is stopped (a
   breakpoint, a debugger statement, debugBreak()). Everything the debugger
   sends goes to the output callback on the isolate's thread.

   Only the debugger made last in the process is served; the messages of an
   older one are dropped. The queueing exports take no engine lock: they may
   be called from any thread while the isolate's thread runs a script or
   waits in v8_debugger_wait_for_debugger_client. Queueing to a debugger that
   was freed is ignored.

   Besides protocol texts the queue understands these pseudo-messages:
   "#Debugger.connect" and "#Debugger.disconnect" (queued by the session
   exports), "#Debugger.spin" (ends a wait for the front end) and
   "#Debugger.terminate", which ends the process at once with exit code
   V8_DEBUGGER_TERMINATE_EXIT_CODE (a run ended from outside is not a
   success). */

enum { V8_DEBUGGER_TERMINATE_EXIT_CODE = 1 };

/* Makes the debugger of the context (the context's earlier one, if any, is
   no longer the one debugBreak() uses). Null when the context is not one of
   the library's. Isolate's thread. */
ORV_V8_API V8InspectorClient v8_debugger_new(V8Isolate isolate, V8Context context,
                                             DebuggerOutputCallback output, void* user_data);
/* Frees the debugger (null ignored); call it before v8_context_free. If a
   session is open, every session's channel first receives an empty text
   (length 0): the front end's sign that the debugger goes away. Isolate's
   thread. */
ORV_V8_API void v8_debugger_free(V8Isolate isolate, V8Context context, V8InspectorClient client);
/* Open and close the session `session_id` (any thread). Connecting an id
   again replaces its session; texts for an id without a session are dropped. */
ORV_V8_API void v8_debugger_session_new(V8InspectorClient client, int32_t session_id);
ORV_V8_API void v8_debugger_session_free(V8InspectorClient client, int32_t session_id);
/* Queues a copy of `length` units of `message` for the session (any thread). */
ORV_V8_API void v8_debugger_on_front_message(V8InspectorClient client, int32_t session_id,
                                             const char16_t* message, int32_t length);
/* wait true (isolate's thread): holds script start until a front end is
   ready. Blocks until a message arrives, then serves the front end until it
   sends "Runtime.runIfWaitingForDebugger"; returns true and schedules a pause
   at the next statement (reason "Break on start"). Returns false when the
   wait was cancelled (now or at any earlier time) or the debugger is no
   longer the one served.
   wait false (any thread): cancels the wait for good and returns true
   (false for a debugger that does not exist). */
ORV_V8_API bool v8_debugger_wait_for_debugger_client(V8InspectorClient client, bool wait);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- Layout checks ---------------------------------------------------------- */

#define ORV_V8_CHECK_LAYOUT(type, field, offset) \
  static_assert(offsetof(type, field) == (offset), #type "." #field " offset")

static_assert(sizeof(void*) == 8, "the bridge interface needs 64-bit pointers");
static_assert(sizeof(char16_t) == 2, "UTF-16 units are 16 bits");

static_assert(sizeof(Tv8Platform) == 78, "Tv8Platform size");
ORV_V8_CHECK_LAYOUT(Tv8Platform, _alloc, 0);
ORV_V8_CHECK_LAYOUT(Tv8Platform, _free, 8);
ORV_V8_CHECK_LAYOUT(Tv8Platform, _argc, 16);
ORV_V8_CHECK_LAYOUT(Tv8Platform, _argv, 20);
ORV_V8_CHECK_LAYOUT(Tv8Platform, _version, 28);

static_assert(sizeof(TStackFrameInfo) == 36, "TStackFrameInfo size");
ORV_V8_CHECK_LAYOUT(TStackFrameInfo, _frame, 0);
ORV_V8_CHECK_LAYOUT(TStackFrameInfo, _line, 4);
ORV_V8_CHECK_LAYOUT(TStackFrameInfo, _column, 8);
ORV_V8_CHECK_LAYOUT(TStackFrameInfo, _source_line, 12);
ORV_V8_CHECK_LAYOUT(TStackFrameInfo, _source_url, 20);
ORV_V8_CHECK_LAYOUT(TStackFrameInfo, _source, 28);

static_assert(sizeof(TErrorData) == 74, "TErrorData size");
ORV_V8_CHECK_LAYOUT(TErrorData, _kind, 0);
ORV_V8_CHECK_LAYOUT(TErrorData, _error, 4);
ORV_V8_CHECK_LAYOUT(TErrorData, _source_url, 12);
ORV_V8_CHECK_LAYOUT(TErrorData, _source_line, 20);
ORV_V8_CHECK_LAYOUT(TErrorData, _line, 28);
ORV_V8_CHECK_LAYOUT(TErrorData, _column, 32);
ORV_V8_CHECK_LAYOUT(TErrorData, _call_stack, 36);
ORV_V8_CHECK_LAYOUT(TErrorData, _call_stack_size, 44);
ORV_V8_CHECK_LAYOUT(TErrorData, _handled, 48);
ORV_V8_CHECK_LAYOUT(TErrorData, _own_data, 49);
ORV_V8_CHECK_LAYOUT(TErrorData, _action_handler, 50);

static_assert(sizeof(TCallContext) == 49, "TCallContext size");
ORV_V8_CHECK_LAYOUT(TCallContext, _isolate, 0);
ORV_V8_CHECK_LAYOUT(TCallContext, _context, 8);
ORV_V8_CHECK_LAYOUT(TCallContext, _async, 16);
ORV_V8_CHECK_LAYOUT(TCallContext, _on_success, 17);
ORV_V8_CHECK_LAYOUT(TCallContext, _on_error, 25);
ORV_V8_CHECK_LAYOUT(TCallContext, _call_data, 33);
ORV_V8_CHECK_LAYOUT(TCallContext, _error, 41);

static_assert(sizeof(TArg) == 24, "TArg size");
ORV_V8_CHECK_LAYOUT(TArg, _v8VType, 0);
ORV_V8_CHECK_LAYOUT(TArg, _v8VPtr, 4);
ORV_V8_CHECK_LAYOUT(TArg, _v8VSize, 12);
ORV_V8_CHECK_LAYOUT(TArg, _v8Data, 16);

static_assert(sizeof(TClassTemplateClassData) == 128, "TClassTemplateClassData size");
ORV_V8_CHECK_LAYOUT(TClassTemplateClassData, _reserved, 0);
ORV_V8_CHECK_LAYOUT(TClassTemplateClassData, _template, 8);
ORV_V8_CHECK_LAYOUT(TClassTemplateClassData, _constructor, 16);
ORV_V8_CHECK_LAYOUT(TClassTemplateClassData, _base, 24);
ORV_V8_CHECK_LAYOUT(TClassTemplateClassData, _context_id, 32);
ORV_V8_CHECK_LAYOUT(TClassTemplateClassData, _id, 36);
ORV_V8_CHECK_LAYOUT(TClassTemplateClassData, _name, 40);
ORV_V8_CHECK_LAYOUT(TClassTemplateClassData, _new, 48);
ORV_V8_CHECK_LAYOUT(TClassTemplateClassData, _free, 56);
ORV_V8_CHECK_LAYOUT(TClassTemplateClassData, _flags, 64);
ORV_V8_CHECK_LAYOUT(TClassTemplateClassData, _isolate, 68);
ORV_V8_CHECK_LAYOUT(TClassTemplateClassData, _data, 76);
ORV_V8_CHECK_LAYOUT(TClassTemplateClassData, _new_args_count, 84);
ORV_V8_CHECK_LAYOUT(TClassTemplateClassData, _new_args_types, 88);

static_assert(sizeof(TClassTemplateFunctionData) == 88, "TClassTemplateFunctionData size");
ORV_V8_CHECK_LAYOUT(TClassTemplateFunctionData, _reserved, 0);
ORV_V8_CHECK_LAYOUT(TClassTemplateFunctionData, _name, 8);
ORV_V8_CHECK_LAYOUT(TClassTemplateFunctionData, _func, 16);
ORV_V8_CHECK_LAYOUT(TClassTemplateFunctionData, _data, 24);
ORV_V8_CHECK_LAYOUT(TClassTemplateFunctionData, _result_type, 32);
ORV_V8_CHECK_LAYOUT(TClassTemplateFunctionData, _result_type_template, 36);
ORV_V8_CHECK_LAYOUT(TClassTemplateFunctionData, _args_count, 44);
ORV_V8_CHECK_LAYOUT(TClassTemplateFunctionData, _args_types, 48);

static_assert(sizeof(TClassTemplatePropertyData) == 52, "TClassTemplatePropertyData size");
ORV_V8_CHECK_LAYOUT(TClassTemplatePropertyData, _reserved, 0);
ORV_V8_CHECK_LAYOUT(TClassTemplatePropertyData, _name, 8);
ORV_V8_CHECK_LAYOUT(TClassTemplatePropertyData, _get, 16);
ORV_V8_CHECK_LAYOUT(TClassTemplatePropertyData, _set, 24);
ORV_V8_CHECK_LAYOUT(TClassTemplatePropertyData, _type, 32);
ORV_V8_CHECK_LAYOUT(TClassTemplatePropertyData, _type_template, 36);
ORV_V8_CHECK_LAYOUT(TClassTemplatePropertyData, _data, 44);

static_assert(sizeof(TClassTemplateNamedPropertyData) == 52,
              "TClassTemplateNamedPropertyData size");
ORV_V8_CHECK_LAYOUT(TClassTemplateNamedPropertyData, _reserved, 0);
ORV_V8_CHECK_LAYOUT(TClassTemplateNamedPropertyData, _get, 8);
ORV_V8_CHECK_LAYOUT(TClassTemplateNamedPropertyData, _set, 16);
ORV_V8_CHECK_LAYOUT(TClassTemplateNamedPropertyData, _enum, 24);
ORV_V8_CHECK_LAYOUT(TClassTemplateNamedPropertyData, _type, 32);
ORV_V8_CHECK_LAYOUT(TClassTemplateNamedPropertyData, _type_template, 36);
ORV_V8_CHECK_LAYOUT(TClassTemplateNamedPropertyData, _data, 44);

static_assert(sizeof(TClassTemplateIndexedPropertyData) == 60,
              "TClassTemplateIndexedPropertyData size");
ORV_V8_CHECK_LAYOUT(TClassTemplateIndexedPropertyData, _reserved, 0);
ORV_V8_CHECK_LAYOUT(TClassTemplateIndexedPropertyData, _get, 8);
ORV_V8_CHECK_LAYOUT(TClassTemplateIndexedPropertyData, _set, 16);
ORV_V8_CHECK_LAYOUT(TClassTemplateIndexedPropertyData, _delete, 24);
ORV_V8_CHECK_LAYOUT(TClassTemplateIndexedPropertyData, _length, 32);
ORV_V8_CHECK_LAYOUT(TClassTemplateIndexedPropertyData, _type, 40);
ORV_V8_CHECK_LAYOUT(TClassTemplateIndexedPropertyData, _type_template, 44);
ORV_V8_CHECK_LAYOUT(TClassTemplateIndexedPropertyData, _data, 52);

static_assert(sizeof(TClassTemplateDeletableNamedPropertyData) == 60,
              "TClassTemplateDeletableNamedPropertyData size");
ORV_V8_CHECK_LAYOUT(TClassTemplateDeletableNamedPropertyData, _named, 0);
ORV_V8_CHECK_LAYOUT(TClassTemplateDeletableNamedPropertyData, _delete, 52);

#undef ORV_V8_CHECK_LAYOUT

#endif /* ORVANDEL_V8_H */
