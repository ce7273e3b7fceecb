orv_test(transactions
  SOURCES
    transactions_test.cc
  LIBS orv_communication)
