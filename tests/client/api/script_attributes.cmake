# Attribute values and their lists in a session's script context against the
# stand-in: the members of AttributeValue, DesignPropertyValue and
# AttributeValues on lists made natively.
orv_test(script_attributes
  SOURCES script_attributes_test.cc
  LIBS orv_session orv_api orv_communication)
