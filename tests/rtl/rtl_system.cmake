# The operating-system services behind the script class OS: programs,
# documents and printing started through the desktop's helpers (fake helpers
# on PATH record what they were given), the thread's last system error and
# the system's error texts, and the system's locales.
orv_test(rtl_system
  SOURCES shell_execute_test.cc system_error_test.cc system_locales_test.cc
  LIBS orv_rtl)
