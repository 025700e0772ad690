include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS nvx EXPORT nvxTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/nvx.h ${NVX_PUBLIC_PLATFORM_DIR}/nvx_codes.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT nvxTargets NAMESPACE nvx:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/nvx)

# find_package(nvx): the package configuration and its version file.
set(NVX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/nvx)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/nvxConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/nvxConfig.cmake INSTALL_DESTINATION ${NVX_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/nvxConfigVersion.cmake
  VERSION ${NVX_RELEASE_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/nvxConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/nvxConfigVersion.cmake DESTINATION ${NVX_CMAKE_DIR})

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
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/nvx.pc DESTINATION ${NVX_PC_DIR})
