# Saved searches against the stand-in over TLS with a seed of their own
# (tests/fixtures/saved_searches/seed), and their query trees over the fake
# server session.
orv_test(saved_searches
  SOURCES
    saved_searches/saved_searches_standin_test.cc
  LIBS orv_session orv_records orv_communication)
orv_test(saved_searches_queries
  SOURCES
    ../fake_session.cc
    saved_searches/search_queries_test.cc
  LIBS orv_session orv_records)
# The class search mask in a session's script context against the stand-in
# (one engine per process: the program has its own main).
orv_test(saved_searches_mask
  SOURCES
    saved_searches/search_mask_test.cc
  LIBS orv_session orv_api orv_communication)
