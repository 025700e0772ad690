# The fault tests reuse the shared-port suite's peers (plain UDP sockets, binders, the
# helper binder process) and the addressing suite's scripted name service.
if(NOT WIN32)
  set(sp ${CMAKE_CURRENT_LIST_DIR}/../sharedport)
  target_sources(hardening_test PRIVATE ${sp}/raw_udp.cpp ${sp}/posix_raw_udp.cpp ${sp}/binder.cpp
    ${sp}/helper_process.cpp ${sp}/posix_helper_process.cpp)
  add_dependencies(hardening_test sharedport_helper)
  target_compile_definitions(hardening_test PRIVATE
    NVX_SP_HELPER_PATH="$<TARGET_FILE:sharedport_helper>")
endif()
target_sources(hardening_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../addressing/fake_name_service.cpp)
target_include_directories(hardening_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../sharedport
  ${CMAKE_CURRENT_LIST_DIR}/../addressing)
