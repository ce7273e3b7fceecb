orv_test(serializer_formats
  SOURCES
    serializer_fakes.cc
    serializer_binary_test.cc
    serializer_xml_test.cc
    serializer_variants_test.cc
    variant_utils_test.cc
    stream_utils_test.cc
    persistent_test.cc
  LIBS orv_common)
