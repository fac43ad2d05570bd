# Cross build for 64-bit Windows with MinGW-w64 (GCC, posix thread model: std::thread and
# std::mutex come from winpthreads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZALTOR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZALTOR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZALTOR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZALTOR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZALTOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine; the prefix lives in the build folder (see tests/win32/CMakeLists.txt).
find_program(ZALTOR_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZALTOR_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZALTOR_WINE})
endif()
