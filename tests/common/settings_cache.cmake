orv_test(settings_cache
  SOURCES
    settings_test.cc
    cache_test.cc
  LIBS orv_common)
