orv_test(session_socket
  SOURCES
    session_socket_test.cc
    session_socket_admin_test.cc
  LIBS orv_communication)
