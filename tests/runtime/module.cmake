# The generator of the status-code header: it refuses a table that gives a
# code two names, a name two codes, or a code no text in the error table.
add_test(NAME status_codes_self_test
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/runtime/gen_statuses.py --self-test)
set_tests_properties(status_codes_self_test PROPERTIES LABELS runtime)
