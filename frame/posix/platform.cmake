find_package(Threads REQUIRED)

function(nvx_platform_link target)
  target_link_libraries(${target} PUBLIC Threads::Threads)
endfunction()

# Exports fixed at link time: the version script keeps only the public names, and no
# reference may stay unresolved. Except under clang's sanitizers: clang links their
# runtimes (and the fuzzer's coverage hooks) into executables only, so a shared
# library's references to them are meant to be resolved by the program that loads it.
function(nvx_platform_exports target)
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/nvx.map)
  if(NOT (NVX_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/nvx.map)
endfunction()
