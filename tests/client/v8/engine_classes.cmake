# Native classes published to scripts: class, property and constructor
# templates and value slots against the real bridge, with a small fake class
# hierarchy; the declaration texts against golden files.
orv_test(engine_classes
  SOURCES engine_support.cc classes_fake.cc engine_classes_test.cc engine_slots_test.cc
          slot_rows_scalars.cc slot_rows_objects.cc slot_rows_arrays.cc engine_declarations_test.cc
  LIBS orv_engine)
