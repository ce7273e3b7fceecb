orv_test(rtl_runtime
  SOURCES
    stream_test.cc
    beneath_folder_test.cc
    string_list_test.cc
    ini_file_test.cc
    guid_test.cc
    threading_test.cc
    main_thread_queue_test.cc
    task_pool_test.cc
    timer_service_test.cc
    platform_test.cc
    zip_file_test.cc
    run_phases_test.cc
  LIBS orv_rtl)
