# Shortcuts as desktop entry files: file names kept in their folder, the
# Exec line's quoting of arguments, documents through the opener, the
# user's desktop folder, failures as false with the system error kept.
orv_test(shell_link
  SOURCES shell_link_test.cc
  LIBS orv_common)
