# The barrier compares exactly with 0 and 1 and relies on the rules of NaN:
# it is never built with fast-math, and multiply-adds are not contracted, so
# that its results do not depend on the compiler's choice of instructions.
file(GLOB_RECURSE _barrier_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
set_source_files_properties(${_barrier_sources} PROPERTIES COMPILE_OPTIONS "-ffp-contract=off;-fno-fast-math")
