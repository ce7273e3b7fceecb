orv_test(rtl_values
  SOURCES
    variant_test.cc
    text_block_test.cc
    date_time_test.cc
    number_text_test.cc
    format_test.cc
    unicode_test.cc
    text_encoding_test.cc
  LIBS orv_rtl)
