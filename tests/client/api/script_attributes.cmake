# Attribute values, attributes, their kinds, lists and commands in a
# session's script context against the stand-in: constructors, members,
# events fired from script and the round trip through the script text.
orv_test(script_attributes
  SOURCES script_attributes_test.cc script_attribute_classes_test.cc
  LIBS orv_session orv_api orv_communication)
# The attribute layout of a class, its records and lists, from the layout
# the stand-in's seed gives the class.
orv_test(script_attributes_layout
  SOURCES script_attributes_layout_test.cc
  LIBS orv_session orv_api orv_communication)
