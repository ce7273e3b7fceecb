# Relations between classes and records: the dependency lists of data
# classes and their OCR templates, against the stand-in with a seed of its
# own (tests/fixtures/relations/seed).
orv_test(relations
  SOURCES
    relations/relations_support.cc
    relations/class_dependencies_test.cc
    relations/master_detail_test.cc
    relations/lookups_test.cc
  LIBS orv_session orv_records orv_communication)

# The same relations as scripts see them: the seed's classes imported as
# generated modules, detail collections, master records, lookup values and
# the scripts' own candidates and search queries.
orv_test(relations_script
  SOURCES
    relations/relations_support.cc
    relations/relations_script_test.cc
  LIBS orv_api orv_session orv_records orv_communication)
