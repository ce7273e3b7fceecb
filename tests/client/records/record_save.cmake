# Saving, deleting and locking data records: the requests a save prepares
# (over the fake server session) and the whole road against the stand-in
# over TLS with a seed of its own (tests/fixtures/record_save/seed).
orv_test(record_save
  SOURCES
    ../fake_session.cc
    record_save/record_save_test.cc
    record_save/record_save_standin_test.cc
    record_save/class_save_standin_test.cc
    record_save/access_standin_test.cc
    record_save/request_limits_standin_test.cc
  LIBS orv_session orv_records orv_communication)
