cmake_minimum_required(VERSION 3.25)
# Script mode: writes the .def file of nvx.dll from the public header.
#   cmake -DHEADER=include/nvx.h -DOUTPUT=nvx.def -P exports.cmake
# Every function the header declares with NVX_API is exported under its own name;
# the writability probe also under its second name, _NVXS_IsWritable@4.
include(${CMAKE_CURRENT_LIST_DIR}/public_functions.cmake)

nvx_public_functions(${HEADER} names)
set(text "EXPORTS\n")
foreach(name IN LISTS names)
  string(APPEND text "  ${name}\n")
endforeach()
if("NVXS_IsWritable" IN_LIST names)
  string(APPEND text "  _NVXS_IsWritable@4 = NVXS_IsWritable\n")
endif()

# Rewritten only when it changes, so that the DLL is not relinked for nothing.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")
