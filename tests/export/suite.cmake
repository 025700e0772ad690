# The export test reads the public header and the built shared library.
add_dependencies(export_test nvx)
target_compile_definitions(export_test PRIVATE
  NVX_PUBLIC_HEADER="${PROJECT_SOURCE_DIR}/include/nvx.h"
  NVX_SHARED_LIBRARY="$<TARGET_FILE:nvx>")
