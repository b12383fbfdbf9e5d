# The shared library exports exactly what the generated header declares and
# the generated list names, no more and no less.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME api_exports
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/api/check_exports.py
                 $<TARGET_FILE:zarno> ${PROJECT_BINARY_DIR}/generated/include/zarno.h
                 ${PROJECT_BINARY_DIR}/generated/zarno.map)
set_tests_properties(api_exports PROPERTIES LABELS api)

# The generator on small tables: checks of the table and the generated code.
add_test(NAME api_generator
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/gen_api_test.py)
set_tests_properties(api_generator PROPERTIES LABELS api)
