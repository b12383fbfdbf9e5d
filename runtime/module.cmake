# Generated runtime sources: the parameter definition table and the public
# parameter macros, both from runtime/params.tsv.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_zarno_param_cpp ${CMAKE_BINARY_DIR}/generated/runtime/param_table.cpp)
set(_zarno_param_h ${CMAKE_BINARY_DIR}/generated/include/zarno_params.h)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated/runtime ${CMAKE_BINARY_DIR}/generated/include)
add_custom_command(
  OUTPUT ${_zarno_param_cpp} ${_zarno_param_h}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/runtime/gen_params.py
          ${CMAKE_SOURCE_DIR}/runtime/params.tsv ${_zarno_param_cpp} ${_zarno_param_h}
  DEPENDS ${CMAKE_SOURCE_DIR}/runtime/gen_params.py ${CMAKE_SOURCE_DIR}/runtime/params.tsv
  COMMENT "Generating the parameter table"
  VERBATIM)
list(APPEND ZARNO_GENERATED_SOURCES ${_zarno_param_cpp} ${_zarno_param_h})
