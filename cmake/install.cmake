# Installation: the shared library with its soname links, the public headers
# under include/nolm/ (keeping the tree of library/, so programs write
# `#include "lang/prelude.h"` with -I<prefix>/include/nolm), a CMake package
# (`find_package(NolmStd)` giving `NolmStd::nolmstd`) and a pkg-config file.
# Every installed file finds the others relative to its own place, so the
# tree can be installed under any prefix (`cmake --install . --prefix DIR`).
include(CMakePackageConfigHelpers)

set(NOLM_INSTALL_HEADER_DIR ${CMAKE_INSTALL_INCLUDEDIR}/nolm)
set(NOLM_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/NolmStd)
set(NOLM_INSTALL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The target's own INSTALL_INTERFACE include directory (include/nolm) goes
# into the exported target.
install(TARGETS nolmstd EXPORT NolmStdTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Headers only, one install rule per directory so that no empty directory
# (a source-only folder) is created.
file(GLOB_RECURSE NOLM_PUBLIC_HEADERS CONFIGURE_DEPENDS
  RELATIVE ${PROJECT_SOURCE_DIR}/library ${PROJECT_SOURCE_DIR}/library/*.h)
foreach(header ${NOLM_PUBLIC_HEADERS})
  get_filename_component(subdir ${header} DIRECTORY)
  install(FILES library/${header} DESTINATION ${NOLM_INSTALL_HEADER_DIR}/${subdir})
endforeach()

install(EXPORT NolmStdTargets
  NAMESPACE NolmStd::
  FILE NolmStdTargets.cmake
  DESTINATION ${NOLM_INSTALL_CMAKE_DIR})
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/NolmStdConfig.cmake.in
  ${PROJECT_BINARY_DIR}/NolmStdConfig.cmake
  INSTALL_DESTINATION ${NOLM_INSTALL_CMAKE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/NolmStdConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/NolmStdConfig.cmake
  ${PROJECT_BINARY_DIR}/NolmStdConfigVersion.cmake
  DESTINATION ${NOLM_INSTALL_CMAKE_DIR})

# pkg-config: the prefix is found from the .pc file's own directory.
file(RELATIVE_PATH NOLM_PC_TO_PREFIX
  /prefix/${NOLM_INSTALL_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" NOLM_PC_TO_PREFIX ${NOLM_PC_TO_PREFIX})
configure_file(${CMAKE_CURRENT_LIST_DIR}/nolmstd.pc.in
  ${PROJECT_BINARY_DIR}/nolmstd.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/nolmstd.pc DESTINATION ${NOLM_INSTALL_PKGCONFIG_DIR})
