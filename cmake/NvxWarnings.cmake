function(nvx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion)
  # GCC's sanitizer instrumentation makes -Wmaybe-uninitialized report variables that
  # are set (for one, inside libstdc++'s <regex>), as GCC's manual warns. The warning
  # stays on in builds without sanitizers, which see the same code.
  if(NVX_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(NVX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
