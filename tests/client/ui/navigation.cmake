# The navigation tree on the stand-in's navigation seed, and the navigation
# launch: launcher texts against golden files, double clicks of seeded
# applications.
orv_test(ui_navigation_tree
  SOURCES
    recording_ui_host.cc
    ui_navigation_tree_test.cc
  LIBS orv_session orv_api orv_communication)
orv_test(ui_navigation_launch
  SOURCES
    ui_navigation_launch_test.cc
  LIBS orv_session orv_api orv_communication)
