# The tool's tests drive the built nvx program as a child process; the install tests
# also install the build into a scratch prefix and build small programs against it.
target_link_libraries(tool_test PRIVATE nvx_tool_text)
if(TARGET nvx_tool)
  add_dependencies(tool_test nvx_tool)
  set(tool_path $<TARGET_FILE:nvx_tool>)
else()
  set(tool_path "")
endif()
# Programs built against the installed library need the same sanitizer runtime.
if(NVX_SANITIZE)
  set(tool_san_flags "-fsanitize=${NVX_SANITIZE}")
else()
  set(tool_san_flags "")
endif()
target_compile_definitions(tool_test PRIVATE
  NVX_TOOL_PATH="${tool_path}"
  NVX_BUILD_DIR="${CMAKE_BINARY_DIR}"
  NVX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  NVX_CODES_HEADER="${PROJECT_SOURCE_DIR}/${NVX_PUBLIC_PLATFORM_DIR}/nvx_codes.h"
  NVX_CMAKE_COMMAND="${CMAKE_COMMAND}"
  NVX_C_COMPILER="${CMAKE_C_COMPILER}"
  NVX_CMAKE_GENERATOR="${CMAKE_GENERATOR}"
  NVX_SANITIZE_FLAGS="${tool_san_flags}")
