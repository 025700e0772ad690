# Windows-only suite: helper programs and the checks made on the Linux side of a
# cross build.
set(win32_dir ${CMAKE_CURRENT_SOURCE_DIR}/win32)

# Stand-in for a program planted in the current directory (command runner tests).
add_executable(planted_program ${win32_dir}/helpers/planted_program.c)
add_dependencies(win32_test planted_program)

# The tests that create, change and remove the real configuration key.
set(suite_registry_tests "RegistryTest.*:Values/StoredValueTest.*:AbsentKeyTest.*:SwitchValuesTest.*")
string(APPEND suite_registry_tests ":Words/SwitchWordsTest.*:ReadOnlyKeyTest.*:Cases/PlaceholderTest.*")

# The DLL exports exactly the public functions (checked with the target's objdump).
find_program(NVX_TARGET_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump)
add_test(NAME win32.dll_exports
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${NVX_TARGET_OBJDUMP} -DDLL=$<TARGET_FILE:nvx>
    -DHEADER=${PROJECT_SOURCE_DIR}/include/nvx.h -P ${win32_dir}/check_exports.cmake)
set_tests_properties(win32.dll_exports PROPERTIES LABELS win32)

# A C program built against the public header and the import library, run beside
# nvx.dll (the folder of a program is where Windows looks for its DLLs first).
add_executable(probe_loopback ${win32_dir}/c_client/probe_loopback.c)
target_link_libraries(probe_loopback PRIVATE nvx ws2_32)
target_compile_options(probe_loopback PRIVATE -Wall -Wextra -Wpedantic -Werror)
set_target_properties(probe_loopback PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF
  RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:nvx>)
add_test(NAME win32.c_client_probe_loopback COMMAND probe_loopback)
set_tests_properties(win32.c_client_probe_loopback PROPERTIES LABELS win32 TIMEOUT 60)

# The tool's own tests drive it as a POSIX child process; here nvx.exe runs as a
# Windows user runs it, beside nvx.dll.
if(TARGET nvx_tool)
  # nvx_tool_case(<label> <expected output regex> <arguments...>)
  function(nvx_tool_case label expected)
    add_test(NAME win32.tool_${label} COMMAND nvx_tool ${ARGN})
    set_tests_properties(win32.tool_${label} PROPERTIES LABELS win32 TIMEOUT 60
      PASS_REGULAR_EXPRESSION "${expected}")
  endfunction()
  nvx_tool_case(version "nvx ${NVX_RELEASE_VERSION}.*library ${NVX_RELEASE_VERSION} \\(build ${PROJECT_VERSION_TWEAK}\\)" version)
  nvx_tool_case(method "printtcp +ipv4 \\(2\\) +stream \\(1\\) +default \\(0\\) +9101"
    method printtcp 2)
  nvx_tool_case(resolve_loopback "127\\.0\\.0\\.1 +[^ ]+ +127\\.0\\.0\\.1" resolve 127.0.0.1)
  add_test(NAME win32.tool_unknown_command COMMAND nvx_tool no-such-command)
  set_tests_properties(win32.tool_unknown_command PROPERTIES LABELS win32 TIMEOUT 60
    WILL_FAIL TRUE)
endif()
