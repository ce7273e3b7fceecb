# TransactionScope, Command and Timer in script: scopes against the stand-in
# with the main-road seed (one server transaction for nested scopes, read
# from its request log), commands built from dictionaries, and timers that
# tick on the main thread, stop, clear, fall silent and warn when their
# context goes.
orv_test(script_scope
  SOURCES script_api_harness.cc ../v8/engine_support.cc script_command_test.cc
          script_timer_test.cc script_transaction_scope_test.cc
  LIBS orv_api orv_session orv_records orv_communication)
