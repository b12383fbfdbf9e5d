# What loading the library costs a host before any call, seen from a program
# that links only libzarno.so (tests/footprint/host_footprint.c).
add_executable(host_footprint ${CMAKE_CURRENT_LIST_DIR}/host_footprint.c)
target_link_libraries(host_footprint PRIVATE zarno m)
# Linked as C++, like the examples: an instrumented build then brings in the
# C++ parts of the sanitizer runtimes that the library needs.
set_target_properties(host_footprint PROPERTIES LINKER_LANGUAGE CXX)
add_test(NAME host_footprint COMMAND host_footprint)
set_tests_properties(host_footprint PROPERTIES LABELS footprint)
