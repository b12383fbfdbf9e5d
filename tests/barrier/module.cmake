# The ordering tests compare with reference orderings (SuiteSparse AMD, METIS)
# and count factor sizes with CXSparse; the engine's tests compare its pivots
# with CHOLMOD's supernodal factor. These libraries serve the test program
# only and never enter the library.
if(TARGET test_barrier)
  target_include_directories(test_barrier PRIVATE /usr/include/suitesparse)
  target_link_libraries(test_barrier PRIVATE cxsparse amd metis cholmod)
endif()
