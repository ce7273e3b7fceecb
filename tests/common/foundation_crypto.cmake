orv_test(foundation_crypto
  SOURCES
    crypto_test.cc
    base64_test.cc
    hashing_test.cc
    login_token_test.cc
    mac_addresses_test.cc
    lock_infos_test.cc
    sql_texts_test.cc
  LIBS orv_common)
