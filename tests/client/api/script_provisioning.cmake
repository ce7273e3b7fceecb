# Orvandel's static members in a session's script context against the
# stand-in over TLS: applications, packages and data classes provisioned into
# the local cache and read back, relative and unsafe specifiers, logging, the
# high-priority switch and safe mode.
orv_test(script_provisioning
  SOURCES
    script_api_harness.cc ../v8/engine_support.cc
    script_provisioning_test.cc
  LIBS orv_api orv_communication)
