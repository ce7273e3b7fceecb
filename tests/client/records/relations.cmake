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
