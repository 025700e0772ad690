function(nvx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion)
  if(NVX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
