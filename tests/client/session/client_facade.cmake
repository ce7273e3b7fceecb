orv_test(client_facade
  SOURCES
    client_facade/client_messages_test.cc
    client_facade/client_modules_test.cc
    client_facade/server_settings_test.cc
    client_facade/main_road_test.cc
  LIBS orv_session orv_records orv_communication)
