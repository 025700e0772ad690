include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Three components, split as a Debian library is: the run-time library under its
# soname (runtime), what a program is built with (development: header, unversioned
# link, import library and .def, CMake and pkg-config files, nvx(3)), and the tool
# (tool, tools/nvx). A shared library needs no execute bit.
install(TARGETS nvx EXPORT nvxTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES include/nvx.h ${NVX_PUBLIC_PLATFORM_DIR}/nvx_codes.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(EXPORT nvxTargets NAMESPACE nvx:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/nvx
  COMPONENT development)
if(WIN32)
  # The .def the DLL was linked with, for toolchains that make their own import library.
  install(FILES ${PROJECT_BINARY_DIR}/nvx.def DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT development)
endif()

# find_package(nvx): the package configuration and its version file.
set(NVX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/nvx)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/nvxConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/nvxConfig.cmake INSTALL_DESTINATION ${NVX_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/nvxConfigVersion.cmake
  VERSION ${NVX_RELEASE_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/nvxConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/nvxConfigVersion.cmake DESTINATION ${NVX_CMAKE_DIR}
  COMPONENT development)

# pkg-config: the file names its folders relative to where it is installed, so that
# an installation moved as a whole (or made with cmake --install --prefix) still works.
function(nvx_pc_path out dir)
  if(IS_ABSOLUTE ${dir})
    set(${out} ${dir} PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
set(NVX_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${NVX_PC_DIR})
  file(RELATIVE_PATH NVX_PC_PREFIX_FROM_PCDIR ${NVX_PC_DIR} ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH NVX_PC_PREFIX_FROM_PCDIR /prefix/${NVX_PC_DIR} /prefix)
endif()
string(REGEX REPLACE "/$" "" NVX_PC_PREFIX_FROM_PCDIR "${NVX_PC_PREFIX_FROM_PCDIR}")
nvx_pc_path(NVX_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
nvx_pc_path(NVX_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
  set(NVX_PC_LIBS_PRIVATE "-lws2_32 -ladvapi32")
else()
  set(NVX_PC_LIBS_PRIVATE "-pthread")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/nvx.pc.in ${CMAKE_CURRENT_BINARY_DIR}/nvx.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/nvx.pc DESTINATION ${NVX_PC_DIR}
  COMPONENT development)
