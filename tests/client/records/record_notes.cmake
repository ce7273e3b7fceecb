# Notes and change logs of data records against the stand-in over TLS, with
# a seed of their own (tests/fixtures/record_notes/seed).
orv_test(record_notes
  SOURCES
    record_notes/record_notes_standin_test.cc
  LIBS orv_session orv_records orv_communication)
