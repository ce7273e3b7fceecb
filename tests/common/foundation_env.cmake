orv_test(foundation_env
  SOURCES
    text_utils_test.cc
    safe_path_test.cc
    file_utils_test.cc
    atomic_file_test.cc
    environment_test.cc
    log_test.cc
  LIBS orv_common)
