# The shared library exports exactly the generated list.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME api_exports
         COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/api/check_exports.py
                 $<TARGET_FILE:zarno> ${CMAKE_BINARY_DIR}/generated/zarno.map)
set_tests_properties(api_exports PROPERTIES LABELS api)
