# Cross-building for Windows x64 with Debian's mingw-w64 (g++-mingw-w64-x86-64).
#   cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The posix thread model of the compiler, so that std::thread and std::mutex exist
# for the tests (the win32 model of GCC 12 has neither); the library itself uses
# Windows threads through frame/win32. The C and C++ runtimes and winpthreads are
# linked statically: nvx.dll and the test programs need no mingw DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NVX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NVX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NVX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NVX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NVX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine on the build machine.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(NVX_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(NVX_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${NVX_WINE64})
  endif()
endif()
