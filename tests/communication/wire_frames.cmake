orv_test(wire_frames
  SOURCES
    request_table_test.cc
    attachments_test.cc
    wire_frames_test.cc
    standin_frames_test.cc
  LIBS orv_communication)
