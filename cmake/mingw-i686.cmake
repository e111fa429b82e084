# CMake toolchain: 32-bit Windows (PE32) with mingw-w64.
set(ORV_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
