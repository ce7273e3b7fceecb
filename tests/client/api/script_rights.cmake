# Right, __recordRight and the rights and schema members of __record and
# __class in script, over sessions logged in to the stand-in with the record
# security seed: reading lists as the administrator and as a user, grants
# and revokes that reach the server, refusals with their messages, and a
# class's schema read synchronously and on a worker.
orv_test(script_rights
  SOURCES script_api_harness.cc ../v8/engine_support.cc script_rights_test.cc
  LIBS orv_api orv_session orv_records orv_communication)
