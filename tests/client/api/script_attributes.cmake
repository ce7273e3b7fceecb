# Attribute values, attributes, their kinds, lists and commands in a
# session's script context against the stand-in: constructors, members,
# events fired from script and the round trip through the script text.
orv_test(script_attributes
  SOURCES script_attributes_test.cc script_attribute_classes_test.cc
  LIBS orv_session orv_api orv_communication)
