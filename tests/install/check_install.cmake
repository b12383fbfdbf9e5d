# Run by the test install_consumer (see module.cmake): installs the build
# ZARNO_BUILD into WORK/prefix and uses the installed tree as an outside
# program would. Stops with an error at the first step that fails.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  message(STATUS "${what}: ok")
endfunction()

string(REGEX MATCH "^[0-9]+" major "${VERSION}")
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

run("cmake --install" ${CMAKE_COMMAND} --install ${ZARNO_BUILD} --prefix ${prefix})

# The library under its full version, with the SONAME of its major version
# and the two links; the headers of both folders; the package and the .pc.
file(GLOB libdir LIST_DIRECTORIES true ${prefix}/lib*/libzarno.so)
if(NOT libdir)
  message(FATAL_ERROR "no libzarno.so installed below ${prefix}")
endif()
get_filename_component(libdir ${libdir} DIRECTORY)
foreach(f ${libdir}/libzarno.so.${VERSION} ${libdir}/libzarno.so.${major}
          ${prefix}/include/zarno.h ${prefix}/include/zarno_types.h ${prefix}/include/zarno_params.h
          ${libdir}/cmake/zarno/zarnoConfig.cmake ${libdir}/cmake/zarno/zarnoConfigVersion.cmake
          ${libdir}/pkgconfig/zarno.pc)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
execute_process(COMMAND readelf -d ${libdir}/libzarno.so.${VERSION} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT dyn MATCHES "SONAME\\)[^\n]*\\[libzarno\\.so\\.${major}\\]")
  message(FATAL_ERROR "libzarno.so.${VERSION} lacks the SONAME libzarno.so.${major}:\n${dyn}")
endif()
file(GLOB stray ${prefix}/lib*/libzarno_core* ${prefix}/bin/*)
if(stray)
  message(FATAL_ERROR "installed beside the library: ${stray}")
endif()

# find_package(zarno CONFIG) against the installed tree.
run("consumer configure" ${CMAKE_COMMAND} -S ${ZARNO_SOURCE}/tests/install/consumer -B ${WORK}/consumer
    -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
    "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run("consumer build" ${CMAKE_COMMAND} --build ${WORK}/consumer)
run("consumer run" ${WORK}/consumer/consumer)

# pkg-config against the installed tree.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs zarno OUTPUT_VARIABLE pc RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not find zarno in ${libdir}/pkgconfig")
  endif()
  separate_arguments(pc UNIX_COMMAND "${pc}")
  separate_arguments(flags UNIX_COMMAND "${FLAGS}")
  run("pkg-config build" ${C_COMPILER} ${flags} ${ZARNO_SOURCE}/tests/install/consumer/main.c ${pc}
      -Wl,-rpath,${libdir} -o ${WORK}/consumer_pc)
  run("pkg-config run" ${WORK}/consumer_pc)
else()
  message(STATUS "pkg-config not found: the zarno.pc build is skipped")
endif()

# The library as a subproject of another project (configured only: building
# it again here would double the build).
run("subproject configure" ${CMAKE_COMMAND} -S ${ZARNO_SOURCE}/tests/install/parent -B ${WORK}/parent
    -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DZARNO_SOURCE=${ZARNO_SOURCE})
