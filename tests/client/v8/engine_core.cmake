# The engine binding against the real bridge: one V8 start per process, a
# fresh engine on a fresh thread per test (the main thread's engine serves
# the work handed over from other threads).
orv_test(engine_core
  SOURCES engine_support.cc engine_types_test.cc engine_context_test.cc engine_eval_test.cc
          engine_objects_test.cc
  LIBS orv_engine)

# A start that V8 refuses, in a process of its own.
orv_test(engine_core_init SOURCES engine_init_test.cc LIBS orv_engine)
