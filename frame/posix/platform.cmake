find_package(Threads REQUIRED)

function(nvx_platform_link target)
  target_link_libraries(${target} PUBLIC Threads::Threads)
endfunction()

# Exports fixed at link time: the version script keeps only the public names.
function(nvx_platform_exports target)
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/nvx.map -Wl,--no-undefined)
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/nvx.map)
endfunction()
