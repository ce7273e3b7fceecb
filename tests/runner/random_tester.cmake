# The random tester (tests/random_tester/): generated sequences of user steps played through
# orvandel.command against the stand-in, every run read back by a second session. CI plays a
# fixed set of seeds (ci_plan.json there) and every replay kept in its replays/.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME random_tester_seeds
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/random_tester/main.py
                 --runner $<TARGET_FILE:orvandel.command>
                 --plan ${PROJECT_SOURCE_DIR}/tests/random_tester/ci_plan.json)
# The replays play in two halves side by side: each replay is whole runs, and
# under the sanitizers one test of them all would be the suite's longest.
file(GLOB replays CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/random_tester/replays/*.json)
list(LENGTH replays replay_count)
math(EXPR half "(${replay_count} + 1) / 2")
list(SUBLIST replays 0 ${half} first_half)
list(SUBLIST replays ${half} -1 second_half)
foreach(part first_half second_half)
  set(replay_args)
  foreach(replay ${${part}})
    list(APPEND replay_args --replay ${replay})
  endforeach()
  add_test(NAME random_tester_replays_${part}
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/random_tester/main.py
                   --runner $<TARGET_FILE:orvandel.command> ${replay_args})
endforeach()
# The tester's own model, without a server.
add_test(NAME random_tester_model
         COMMAND ${Python3_EXECUTABLE} -m unittest discover -s random_tester -t .
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests)
# Whole runs of the program against the stand-in: minutes, longer in the sanitizer build.
set_tests_properties(random_tester_seeds random_tester_replays_first_half
                     random_tester_replays_second_half PROPERTIES TIMEOUT 1800 COST 900)
