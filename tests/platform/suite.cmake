# Under ThreadSanitizer the suite runs with the suppressions of tsan.supp.
if(NVX_SANITIZE MATCHES "thread")
  set_target_properties(platform_test PROPERTIES CROSSCOMPILING_EMULATOR
    "env;TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan.supp")
endif()
