orv_test(devtools
  SOURCES
    socket_test.cc
    websocket_frames_test.cc
    websocket_server_test.cc
    devtools_hardening_test.cc
    script_announcements_test.cc
  LIBS orv_devtools)
