orv_test(runner_main
  SOURCES runner_main_test.cc
  LIBS orv_runner)

orv_test(runner_sequence
  SOURCES runner_sequence_test.cc
  LIBS orv_runner)

# The program as a process: what works without a server.
orv_test(runner_cmdline
  SOURCES runner_cmdline_test.cc
  LIBS orv_runner)
add_dependencies(runner_cmdline orvandel.command)
