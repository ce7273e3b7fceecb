# The random tester (tests/random_tester/): generated sequences of user steps played through
# orvandel.command against the stand-in, every run read back by a second session. CI plays a
# fixed set of seeds (ci_plan.json there) and every replay kept in its replays/.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME random_tester_seeds
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/random_tester/main.py
                 --runner $<TARGET_FILE:orvandel.command>
                 --plan ${PROJECT_SOURCE_DIR}/tests/random_tester/ci_plan.json)
add_test(NAME random_tester_replays
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/random_tester/main.py
                 --runner $<TARGET_FILE:orvandel.command>
                 --replay ${PROJECT_SOURCE_DIR}/tests/random_tester/replays)
# The tester's own model, without a server.
add_test(NAME random_tester_model
         COMMAND ${Python3_EXECUTABLE} -m unittest discover -s random_tester -t .
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests)
# Whole runs of the program against the stand-in: minutes, longer in the sanitizer build.
set_tests_properties(random_tester_seeds random_tester_replays PROPERTIES TIMEOUT 1200 COST 900)
