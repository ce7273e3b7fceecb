# The script API's catalogue as registered on a real engine: census against
# the catalogue and its totals, global order, parents, constants, refusing
# constructors and the placeholders' messages.
orv_test(script_catalogue
  SOURCES script_api_harness.cc ../v8/engine_support.cc ../fake_session.cc
    script_catalogue_test.cc
  LIBS orv_api orv_communication)

# The settings storages on the exported API: typed values in the settings
# root, prefixes, the program's nodes out of reach.
orv_test(script_catalogue_storages
  SOURCES script_api_harness.cc ../v8/engine_support.cc script_catalogue_storages_test.cc
  LIBS orv_api)
