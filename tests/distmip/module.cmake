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
  set_target_properties(zarno_fake_mpi_${kind} PROPERTIES OUTPUT_NAME fakempi_${kind}
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fake_mpi)
  add_dependencies(test_distmip zarno_fake_mpi_${kind})
endforeach()
target_compile_definitions(test_distmip PRIVATE FAKE_MPI_DIR="${CMAKE_CURRENT_BINARY_DIR}/fake_mpi")
