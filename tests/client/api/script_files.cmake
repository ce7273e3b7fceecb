# __path and __file in script, against a scratch folder: path texts and
# script-relative resolution, folder listings, attributes, times and the
# user's folders; files opened with flags, options and encodings, positioned
# reads and writes, lines, whole-file members, the asynchronous twins and
# the messages of their failures.
orv_test(script_files
  SOURCES script_api_harness.cc ../v8/engine_support.cc script_files_test.cc
  LIBS orv_api)
