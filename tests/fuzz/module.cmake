# libFuzzer targets, one per reader of outside input, built when ZARNO_FUZZ
# is on (clang; the library is instrumented too, see the top CMakeLists).
# tests/fuzz/fuzz.sh builds and runs them; scripts/test.sh runs each one
# briefly from its seeds in tests/fuzz/seeds/<name>/.
#   files   model files (MPS, LP, automatic detection), written back on success;
#           XML solution and MIP-start files and the generic XML driver
#   params  parameter files
#   network NET, DIMACS and network basis files, written back and solved on
#           success
#   sav     binary problem files of both layouts, written back on success
# and, through the exported interface as a host calls it, reading then
# writing back and solving (bounded):
#   model     every model format through ZRVreadcopyprob (and ZRVEreadcopyprob
#             with recognition by content)
#   userfiles basis, solution, vector, MIP-start, order and filter files read
#             into a small model
set(ZARNO_FUZZ_TARGETS files params network sav model userfiles)
if(ZARNO_FUZZ)
  foreach(t ${ZARNO_FUZZ_TARGETS})
    add_executable(fuzz_${t} ${CMAKE_CURRENT_LIST_DIR}/${t}.cc)
    target_link_options(fuzz_${t} PRIVATE -fsanitize=fuzzer)
    # The core is linked whole, as the shared library and the test programs
    # link it: the objects that only install their hooks when loaded (the
    # tree search, the MIP presolve, the heuristics, ...) are otherwise left
    # out, and a MIP that needs branching would end unsupported instead of
    # going through the search.
    target_link_libraries(fuzz_${t} PRIVATE -Wl,--whole-archive zarno_core -Wl,--no-whole-archive)
  endforeach()
endif()
