# Packages made by cpack from one build (scripts/package.sh drives it):
#   Linux:   Debian packages split as Debian splits a library: libnvx<soname> (the
#            run-time library), libnvx-dev (header, unversioned link, CMake and
#            pkg-config files, nvx(3)) and nvx (the tool, nvx(1), bash completion).
#   Windows: one zip with nvx.dll, nvx.exe, the import library, nvx.def and the headers.
# Every version in them is the project's.
set(CPACK_PACKAGE_NAME nvx)
set(CPACK_PACKAGE_VENDOR "nvx developers")
set(CPACK_PACKAGE_VERSION ${NVX_RELEASE_VERSION})
set(CPACK_PACKAGE_CONTACT "nvx developers <nvx-dev@example.org>")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME nvx-${NVX_RELEASE_VERSION}-win64)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  return()
endif()

set(NVX_SONAME_PACKAGE libnvx${PROJECT_VERSION_MAJOR})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(NVX_BUILD_TOOL)
  list(APPEND CPACK_COMPONENTS_ALL tool)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${NVX_RELEASE_VERSION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Library dependencies (libc, libstdc++) as dpkg-shlibdeps finds them; the shlibs file
# of the run-time package lets other packages depend on it the same way.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${NVX_SONAME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# Descriptions: the synopsis, then the extended description (72 columns).
set(NVX_DEB_ABOUT "nvx gives device-management software one flat C interface for
sockets, method names that stand for a kind of socket, name resolution
through a cache, device probes (ICMP, SNMP, IPX), a UDP port shared by
several receivers on one host and buffered streams over a connection.
.")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "network transport for network peripherals (run-time library)
${NVX_DEB_ABOUT}
This package holds the shared library.")
# The loader's cache is refreshed once per dpkg run, not by each package.
file(WRITE ${PROJECT_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/triggers)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libnvx-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "network transport for network peripherals (development files)
${NVX_DEB_ABOUT}
This package holds the header, the link to the shared library, the
CMake package (find_package(nvx)), the pkg-config file and the nvx(3)
manual page.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME nvx)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION net)
set(CPACK_COMPONENT_TOOL_DEPENDS runtime)
set(CPACK_DEBIAN_TOOL_DESCRIPTION
  "probe network peripherals and watch a shared UDP port
The nvx tool probes printers, scanners and print servers for
reachability, resolves names through the nvx host cache, shows what a
method name stands for and prints the datagrams that reach a UDP port
shared with other programs.
.
This package holds the program, its nvx(1) manual page and its bash
completion.")
# The tool gets the raw-socket capability when installed (postinst); setcap comes
# with libcap2-bin.
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS libcap2-bin)
set(NVX_TOOL_INSTALLED ${CMAKE_INSTALL_FULL_BINDIR}/nvx)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/nvx.postinst.in
  ${PROJECT_BINARY_DIR}/debian/tool/postinst @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_TOOL_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/tool/postinst)

# Every package carries its copyright file and a changelog, as Debian requires (a
# version without a Debian revision makes them native packages: changelog.gz).
string(TIMESTAMP NVX_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(doc ${PROJECT_BINARY_DIR}/debian/${package})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${doc}/changelog @ONLY)
  execute_process(COMMAND gzip -9 -n -f ${doc}/changelog COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${doc}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component}
    EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
