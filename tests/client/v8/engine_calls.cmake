# Native methods and functions called from script, synchronously and as
# promises settled through the main queue, against the real bridge.
orv_test(engine_calls
  SOURCES engine_support.cc calls_fake.cc engine_calls_test.cc
  LIBS orv_engine)
