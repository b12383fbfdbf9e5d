# The example host program on a bundled model and without one: a run with a
# model opens with the model's size and shows the solve's log and outcome;
# only a run without one shows the version and the parameter display.
if(TARGET zarno_example)
  add_test(NAME example_host
           COMMAND ${CMAKE_COMMAND} -DEXAMPLE=$<TARGET_FILE:zarno_example>
                   -DMODEL=${PROJECT_SOURCE_DIR}/tests/data/netlib/afiro.mps.gz
                   -P ${CMAKE_CURRENT_LIST_DIR}/check_example.cmake)
  set_tests_properties(example_host PROPERTIES LABELS examples TIMEOUT 60)
endif()
