# Windows: Winsock 2 (ws2_32, the library ws2tcpip.h's numbers belong to) and the
# registry (advapi32), and the UDP table with owning processes (iphlpapi).
#
# The formatted-print engine is pinned to mingw-w64's C99 one, linked into the DLL:
# its output (two-digit exponents, %zu, %lld) is the same on every Windows and under
# Wine, and matches the Linux build, where msvcrt.dll's own engine differs between
# Windows releases and Wine. The library's own formats are checked against its rules
# (gnu_printf; the compiler's "printf" means msvcrt's on this target).
function(nvx_platform_link target)
  target_link_libraries(${target} PUBLIC ws2_32 advapi32 iphlpapi)
  target_compile_definitions(${target} PUBLIC __USE_MINGW_ANSI_STDIO=1 NVX_PRINTF_RULES=gnu_printf)
endfunction()

# Exports fixed at link time by a .def file made from include/nvx.h at build time,
# so that it never falls behind the header. The DLL is named nvx.dll.
function(nvx_platform_exports target)
  set(def ${CMAKE_CURRENT_BINARY_DIR}/nvx.def)
  add_custom_command(OUTPUT ${def}
    COMMAND ${CMAKE_COMMAND} -DHEADER=${PROJECT_SOURCE_DIR}/include/nvx.h -DOUTPUT=${def}
      -P ${PROJECT_SOURCE_DIR}/frame/win32/exports.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/include/nvx.h ${PROJECT_SOURCE_DIR}/frame/win32/exports.cmake
    COMMENT "Generating nvx.def from include/nvx.h" VERBATIM)
  target_sources(${target} PRIVATE ${def})
  set_target_properties(${target} PROPERTIES PREFIX "")
endfunction()
