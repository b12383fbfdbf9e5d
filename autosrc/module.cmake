# The exported interface, generated from the operation table: the public
# header, the wrappers of the three widths, the group tables, the dispatch
# root, the data of the interface tests and the linker export list.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_api_out ${PROJECT_BINARY_DIR}/generated)
set(_api_outputs
    ${_api_out}/include/zarno.h
    ${_api_out}/autosrc/api_impl.h
    ${_api_out}/autosrc/api_generated.cpp
    ${_api_out}/autosrc/api_catalog.inc
    ${_api_out}/zarno.map)
file(MAKE_DIRECTORY ${_api_out}/include ${_api_out}/autosrc)
add_custom_command(
  OUTPUT ${_api_outputs}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/api/gen_api.py
          ${PROJECT_SOURCE_DIR}/tools/api/operations.tbl ${_api_out}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/api/gen_api.py ${PROJECT_SOURCE_DIR}/tools/api/operations.tbl
  COMMENT "Generating the exported interface"
  VERBATIM)
list(APPEND ZARNO_GENERATED_SOURCES ${_api_outputs})
set(ZARNO_EXPORT_MAP ${_api_out}/zarno.map)
