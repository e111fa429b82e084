# CMake toolchain: 64-bit Windows (PE32+) with mingw-w64.
set(ORV_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
