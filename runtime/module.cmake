# Generated runtime sources: the parameter definition table, the public
# parameter macros and the typed accessors, all from runtime/params.tsv.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_zarno_param_cpp ${PROJECT_BINARY_DIR}/generated/runtime/param_table.cpp)
set(_zarno_param_h ${PROJECT_BINARY_DIR}/generated/include/zarno_params.h)
set(_zarno_param_access ${PROJECT_BINARY_DIR}/generated/runtime/param_access.h)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/generated/runtime ${PROJECT_BINARY_DIR}/generated/include)
add_custom_command(
  OUTPUT ${_zarno_param_cpp} ${_zarno_param_h} ${_zarno_param_access}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/runtime/gen_params.py
          ${PROJECT_SOURCE_DIR}/runtime/params.tsv ${_zarno_param_cpp} ${_zarno_param_h}
          ${_zarno_param_access}
  DEPENDS ${PROJECT_SOURCE_DIR}/runtime/gen_params.py ${PROJECT_SOURCE_DIR}/runtime/params.tsv
  COMMENT "Generating the parameter table"
  VERBATIM)
list(APPEND ZARNO_GENERATED_SOURCES ${_zarno_param_cpp} ${_zarno_param_h} ${_zarno_param_access})

# The status codes and solution statuses, one name per code, from
# runtime/statuses.tsv.
set(_zarno_status_h ${PROJECT_BINARY_DIR}/generated/runtime/status_codes.h)
add_custom_command(
  OUTPUT ${_zarno_status_h}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/runtime/gen_statuses.py
          ${PROJECT_SOURCE_DIR}/runtime/statuses.tsv ${PROJECT_SOURCE_DIR}/runtime/errors_table.cpp
          ${PROJECT_SOURCE_DIR}/solution/statustext.cpp ${_zarno_status_h}
  DEPENDS ${PROJECT_SOURCE_DIR}/runtime/gen_statuses.py ${PROJECT_SOURCE_DIR}/runtime/statuses.tsv
          ${PROJECT_SOURCE_DIR}/runtime/errors_table.cpp ${PROJECT_SOURCE_DIR}/solution/statustext.cpp
  COMMENT "Generating the status codes"
  VERBATIM)
list(APPEND ZARNO_GENERATED_SOURCES ${_zarno_status_h})
