# Password-protected zip archives: the cipher and its streams, archives
# written and read back, and the interchange with unzip, zip and Python's
# zipfile.
orv_test(zip_protected
  SOURCES zip_protected/zip_protected_test.cc
  LIBS orv_common)
