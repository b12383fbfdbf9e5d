# Fake transport libraries of the loader's tests: one with the entry, one
# without it, both under the transport library's file name and soname in
# folders of their own.
foreach(kind remote remote_noentry)
  add_library(zarno_fake_${kind} SHARED ${CMAKE_CURRENT_LIST_DIR}/fakes/fake_${kind}.cc)
  set_target_properties(zarno_fake_${kind} PROPERTIES OUTPUT_NAME zarno1262remote
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fake_${kind})
  add_dependencies(test_distmip zarno_fake_${kind})
endforeach()
target_compile_definitions(test_distmip PRIVATE
  FAKE_REMOTE_LIB="${CMAKE_CURRENT_BINARY_DIR}/fake_remote/libzarno1262remote.so"
  FAKE_REMOTE_NOENTRY_LIB="${CMAKE_CURRENT_BINARY_DIR}/fake_remote_noentry/libzarno1262remote.so")
target_link_libraries(test_distmip PRIVATE ${CMAKE_DL_LIBS})

# Fake MPI libraries of the binding's tests: pointer handles, integer
# handles, integer handles with MPI_Send weak and undefined, and one without
# MPI_Get_processor_name.
set(_fake_mpi_kinds ptr int weaksend noname)
set(_fake_mpi_defs_ptr FAKE_POINTER_HANDLES)
set(_fake_mpi_defs_int FAKE_INTEGER_HANDLES)
set(_fake_mpi_defs_weaksend FAKE_WEAK_SEND)
set(_fake_mpi_defs_noname FAKE_NO_PROCESSOR_NAME)
foreach(kind ${_fake_mpi_kinds})
  add_library(zarno_fake_mpi_${kind} SHARED ${CMAKE_CURRENT_LIST_DIR}/fakes/fake_mpi.cc)
  target_compile_definitions(zarno_fake_mpi_${kind} PRIVATE ${_fake_mpi_defs_${kind}})
  # Stand-ins for an outside library, which is not instrumented either: two
  # kinds loaded at once export the same globals, which the address
  # sanitizer would take for one definition broken in two.
  target_compile_options(zarno_fake_mpi_${kind} PRIVATE -fno-sanitize=address)
  set_target_properties(zarno_fake_mpi_${kind} PROPERTIES OUTPUT_NAME fakempi_${kind}
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fake_mpi)
  add_dependencies(test_distmip zarno_fake_mpi_${kind})
endforeach()
target_compile_definitions(test_distmip PRIVATE FAKE_MPI_DIR="${CMAKE_CURRENT_BINARY_DIR}/fake_mpi")

# A host linked with MPI, run as a job by mpirun. Only this host links MPI,
# never the library.
find_package(MPI COMPONENTS C QUIET)
if(MPI_C_FOUND)
  add_executable(zarno_mpi_host ${CMAKE_CURRENT_LIST_DIR}/hosts/mpi_host.cc)
  # The C interface of MPI only, without its C++ bindings.
  target_compile_definitions(zarno_mpi_host PRIVATE OMPI_SKIP_MPICXX MPICH_SKIP_MPICXX)
  target_link_libraries(zarno_mpi_host PRIVATE -Wl,--whole-archive zarno_core -Wl,--no-whole-archive
                        MPI::MPI_C ICU::uc ${ZARNO_TEST_BLAS} ${CMAKE_DL_LIBS})
  add_test(NAME distmip_mpi_job COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/hosts/run_mpi_job.sh $<TARGET_FILE:zarno_mpi_host>)
  # The MPI transport: this master and two worker ranks in one job.
  add_executable(zarno_mpi_remote_host ${CMAKE_CURRENT_LIST_DIR}/hosts/mpi_remote_host.cc)
  target_compile_definitions(zarno_mpi_remote_host PRIVATE OMPI_SKIP_MPICXX MPICH_SKIP_MPICXX
                             ZARNO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZARNO_TEST_TMP="${PROJECT_BINARY_DIR}/test-tmp")
  target_include_directories(zarno_mpi_remote_host PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(zarno_mpi_remote_host PRIVATE zarno zarno_remote zarno_remote_wire MPI::MPI_C GTest::gtest)
  add_dependencies(zarno_mpi_remote_host zarno_worker zarno_remote_mpi)
  add_test(NAME distmip_mpi_transport COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/hosts/run_mpi_remote.sh
           $<TARGET_FILE:zarno_mpi_remote_host> $<TARGET_FILE:zarno_worker>)
  # A worker rank killed during the tree search: the job ends within its bound.
  add_test(NAME distmip_mpi_killed_rank COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/hosts/run_mpi_kill.sh
           $<TARGET_FILE:zarno_mpi_remote_host> $<TARGET_FILE:zarno_worker> ${PROJECT_BINARY_DIR}/test-tmp/mpikill)
else()
  add_test(NAME distmip_mpi_job COMMAND sh -c "echo 'skipped: no MPI development files found'; exit 77")
  add_test(NAME distmip_mpi_transport COMMAND sh -c "echo 'skipped: no MPI development files found'; exit 77")
  add_test(NAME distmip_mpi_killed_rank COMMAND sh -c "echo 'skipped: no MPI development files found'; exit 77")
endif()
set_tests_properties(distmip_mpi_job PROPERTIES LABELS distmip SKIP_RETURN_CODE 77 TIMEOUT 150)
set_tests_properties(distmip_mpi_transport PROPERTIES LABELS "distmip;remote" SKIP_RETURN_CODE 77 TIMEOUT 120)
set_tests_properties(distmip_mpi_killed_rank PROPERTIES LABELS "distmip;remote" SKIP_RETURN_CODE 77 TIMEOUT 90)

# Remote solvers over the transports: a host program of the shared library
# and the transport library, with the worker program and a fake worker that
# forges the wire. Every wait of these tests is bounded; the whole program
# also has a timeout.
find_package(OpenSSL REQUIRED)
add_executable(zarno_fake_worker ${CMAKE_CURRENT_LIST_DIR}/hosts/fake_worker.cc)
target_link_libraries(zarno_fake_worker PRIVATE zarno_remote_wire)
add_executable(test_remote_transport ${CMAKE_CURRENT_LIST_DIR}/hosts/remote_test.cc)
target_link_libraries(test_remote_transport PRIVATE zarno zarno_remote zarno_remote_wire OpenSSL::SSL GTest::gtest
                      GTest::gtest_main)
target_include_directories(test_remote_transport PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(test_remote_transport PRIVATE ZARNO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                           ZARNO_TEST_TMP="${PROJECT_BINARY_DIR}/test-tmp"
                           WORKER="$<TARGET_FILE:zarno_worker>" FAKE_WORKER="$<TARGET_FILE:zarno_fake_worker>")
add_dependencies(test_remote_transport zarno_worker zarno_fake_worker)
# One label: the discovered tests' properties reach their test file as a flat
# list, so a second label would be read as a property name (and the timeout
# after it lost). "-L remote" and "-L distmip" both select it.
zarno_gtest_entries(test_remote_transport LABELS distmip_remote TIMEOUT 120)
# Distributed MIP runs through the exported functions over worker processes.
add_executable(test_distmip_run ${CMAKE_CURRENT_LIST_DIR}/hosts/distmip_run_test.cc)
target_link_libraries(test_distmip_run PRIVATE zarno zarno_remote zarno_remote_wire GTest::gtest GTest::gtest_main)
target_include_directories(test_distmip_run PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(test_distmip_run PRIVATE ZARNO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                           ZARNO_TEST_TMP="${PROJECT_BINARY_DIR}/test-tmp" WORKER="$<TARGET_FILE:zarno_worker>")
add_dependencies(test_distmip_run zarno_worker)
zarno_gtest_entries(test_distmip_run LABELS distmip_remote TIMEOUT 240)

# A TCP link whose interface goes down, between two network namespaces.
add_test(NAME distmip_tcp_interface_down COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/hosts/netns_link_down.sh
         $<TARGET_FILE:test_remote_transport> $<TARGET_FILE:zarno_worker> ${PROJECT_BINARY_DIR}/test-tmp/netns)
set_tests_properties(distmip_tcp_interface_down PROPERTIES LABELS "distmip;remote" SKIP_RETURN_CODE 77 TIMEOUT 90)
# The same link taken down during a distributed tree search.
add_test(NAME distmip_tree_interface_down COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/hosts/netns_link_down.sh
         $<TARGET_FILE:test_distmip_run> $<TARGET_FILE:zarno_worker> ${PROJECT_BINARY_DIR}/test-tmp/netns_tree
         DistMipRun.InterfaceSetDownDuringTheTreeSearch)
set_tests_properties(distmip_tree_interface_down PROPERTIES LABELS "distmip;remote" SKIP_RETURN_CODE 77 TIMEOUT 90)

# Everything the remote tests run, for a build that makes only some targets
# (the optimized stage of CI).
add_custom_target(remote_tests)
add_dependencies(remote_tests test_remote_transport test_distmip_run zarno_worker zarno_fake_worker)
if(MPI_C_FOUND)
  add_dependencies(remote_tests zarno_mpi_remote_host)
endif()

# The poll against a real remote solver: the transport library opened by its
# file, which starts its worker beside it.
target_compile_definitions(test_distmip PRIVATE REMOTE_LIB="$<TARGET_FILE:zarno_remote>"
                           WORKER="$<TARGET_FILE:zarno_worker>")
add_dependencies(test_distmip zarno_remote zarno_worker)
