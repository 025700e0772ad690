# A binder in a process of its own, which the cross-process tests start and stop.
add_executable(sharedport_helper ${CMAKE_CURRENT_LIST_DIR}/helper/sharedport_helper.cpp)
target_link_libraries(sharedport_helper PRIVATE nvx_testsupport nvx_core)
nvx_warnings(sharedport_helper)
add_dependencies(sharedport_test sharedport_helper)
target_compile_definitions(sharedport_test PRIVATE
  NVX_SP_HELPER_PATH="$<TARGET_FILE:sharedport_helper>")
