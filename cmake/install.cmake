# Installation for programs that use the library: libzarno.so (versioned),
# the public headers of both folders (the written ones in include/ and the
# generated zarno.h and zarno_params.h), a CMake package, so that
# find_package(zarno CONFIG) gives the target zarno::zarno, and a pkg-config
# file zarno.pc. The static core, the tests and the tools are not installed.
include(CMakePackageConfigHelpers)

set(ZARNO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zarno)

install(TARGETS zarno EXPORT zarnoTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ ${PROJECT_BINARY_DIR}/generated/include/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
install(EXPORT zarnoTargets NAMESPACE zarno:: DESTINATION ${ZARNO_INSTALL_CMAKEDIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zarnoConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/zarnoConfig.cmake
                              INSTALL_DESTINATION ${ZARNO_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zarnoConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zarnoConfig.cmake ${PROJECT_BINARY_DIR}/zarnoConfigVersion.cmake
        DESTINATION ${ZARNO_INSTALL_CMAKEDIR})

# The .pc file finds its prefix from its own place, so the installed tree can
# be moved as a whole.
file(RELATIVE_PATH ZARNO_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ZARNO_PC_TO_PREFIX "${ZARNO_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/zarno.pc.in ${PROJECT_BINARY_DIR}/zarno.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zarno.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
