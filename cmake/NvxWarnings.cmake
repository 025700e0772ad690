function(nvx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion)
  # GCC's sanitizer instrumentation makes -Wmaybe-uninitialized report variables that
  # are set (for one, inside libstdc++'s <regex>), as GCC's manual warns. The warning
  # stays on in builds without sanitizers, which see the same code.
  if(NVX_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  # At -O3, GCC 12 and 13 report overlapping copies inside libstdc++'s own string
  # concatenation (std::string + std::string) that cannot happen: a known false
  # positive of -Wrestrict there, so it is off for those versions only.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 14)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(NVX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
