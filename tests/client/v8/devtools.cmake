orv_test(devtools
  SOURCES
    socket_test.cc
    websocket_frames_test.cc
    websocket_server_test.cc
  LIBS orv_engine)
