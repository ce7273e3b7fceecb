# The module loader that every context starts with, against the real bridge
# and node's own module loader: stand-ins for the script API's Orvandel and
# Environment serve downloads into a scratch cache and read its enciphered
# modules.
orv_test(engine_bootstrap
  SOURCES engine_support.cc bootstrap_fake.cc engine_bootstrap_test.cc
  LIBS orv_engine)
