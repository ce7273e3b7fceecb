/* The bridge's exports for a host that sleeps in the engine's event loop:
   waking a waiting thread, the blocking wait itself, and marking the host's
   own event callbacks; apart from orvandel_v8.h, which nearly every file
   includes, because only the host's main loop and its timers use them. */
#ifndef ORVANDEL_V8_EVENTS_H
#define ORVANDEL_V8_EVENTS_H

#include "orvandel_v8.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Wakes the isolate's thread from v8_wait_for_event and from a synchronous
   wait for a promise, which sleeps between its rounds (see
   v8_isolate_set_wait_callback) until the event loop has something to do; a
   wake that comes while nobody waits ends the next wait at once. Any thread
   may call it until v8_isolate_free: a host whose work queue settles the
   promises of asynchronous native members calls it when work arrives. */
ORV_V8_API void v8_isolate_wake(V8Isolate isolate);

/* Blocks until the event loop has something to do (a due timer, I/O, a
   platform task, the debugger's messages) or v8_isolate_wake is called, and
   runs one round of the loop; pump the messages afterwards. Returns at once
   where script cannot wait (see v8_isolate_in_event_loop). */
ORV_V8_API void v8_wait_for_event(V8Isolate isolate, V8Context context);

/* Whether the context's event loop still holds anything that can run script
   of its own accord: a handle or request that keeps the loop alive (a timer,
   a socket, a file or DNS request, a child process, a pending setImmediate,
   ...), as node counts what keeps a program running; unreferenced ones (an
   unref()'d timer, a signal listener) do not count. The platform's pending
   tasks run first, with the queues drained after them, as node runs them
   before it decides to exit, so what they settle has settled when it
   returns. 1 where it cannot tell (from inside the loop or a drain, where
   script cannot wait either), 0 when the loop is empty. Work of the host's
   own threads is the host's to count. */
ORV_V8_API int32_t v8_event_loop_alive(V8Isolate isolate, V8Context context);

/* Asked by a synchronous wait for a promise (see v8_isolate_set_wait_callback)
   once the event loop holds nothing that could settle the promise any more
   (see v8_event_loop_alive): nonzero while the host's own work may still
   settle it (asynchronous native members under way, timers of its own, work
   queued for the isolate's thread, a debugger whose clients may run script),
   0 when it holds none. */
typedef int32_t (*V8BusyCallback)(V8Isolate isolate, void* data);

/* Host hook: callback(isolate, data) tells a synchronous wait for a promise
   whether the host may still settle it. When neither the loop nor the host
   holds anything that could, the wait ends and the call fails with "<who>
   returned a promise that nothing left can settle: ..." instead of sleeping
   for ever. Without a hook (null removes it) the host counts as busy: the
   wait goes on while the promise is pending. */
ORV_V8_API void v8_isolate_set_busy_callback(V8Isolate isolate, V8BusyCallback callback,
                                             void* data);

/* Ends the v8_process_messages now running (call it from script or a
   callback it runs) after the round of the loop under way: what that round
   has due still runs (with the queues drained as ever), but no later round
   starts, so timers that come due later do not run in it. A pump that
   starts afterwards runs as usual. */
ORV_V8_API void v8_process_messages_end(V8Isolate isolate);

/* After v8_process_messages_end: when no check phase of the loop has begun
   since the end (it came outside the loop, in the round's check phase, in
   the timers or close callbacks that end a round), runs a check phase and
   nothing else of the loop, so the setImmediate callbacks queued until then
   still run, with the queues drained after them. Does nothing when a check
   phase began after the end, or when no end came. */
ORV_V8_API void v8_process_messages_finish_round(V8Isolate isolate, V8Context context);

/* After v8_process_messages_end, with hold 1: every v8_process_messages
   that starts keeps that end until the hold is released (hold 0), so what
   the host settles meanwhile (an asynchronous call's promise) runs its
   reactions and ticks, but no round of the loop, and no timer or other
   callback of the loop that has come due runs. */
ORV_V8_API void v8_process_messages_hold_end(V8Isolate isolate, int32_t hold);

/* Marks the start (entering 1) and the end (entering 0) of a host's event
   callback that runs script, such as a timer's tick: until the matching
   end, script counts as running in a callback of the event loop (see
   v8_isolate_in_event_loop), so synchronous calls in it do not wait for
   promises. Marks nest. */
ORV_V8_API void v8_isolate_event_callback(V8Isolate isolate, int32_t entering);

#ifdef __cplusplus
}
#endif

#endif
