# The Windows build, cross-compiled with mingw-w64 (see scripts/build-windows.sh, which builds the
# static FLTK, libcurl and jsoncpp into ORV_WINDOWS_DEPS, the static libsodium into
# ORV_WINDOWS_SODIUM, and calls CMake with a toolchain file from this folder). Included by the
# top-level CMakeLists.txt instead of the POSIX set-up.
#
# Result: OrvDownloader.exe, a static GUI program with the PNG images, the application manifest,
# the program's icon and its version information as resources; with ORV_BUILD_TESTS the unit
# suites that need no Linux-only piece, built with GoogleTest from ORV_GOOGLETEST_DIR and run by
# CTest under ORV_WINE. scripts/build-windows.sh signs the program afterwards when given a
# certificate.
enable_language(RC)
set(ORV_WINDOWS_DEPS "" CACHE PATH "Prefix holding the static FLTK, libcurl and jsoncpp for Windows")
if(NOT EXISTS "${ORV_WINDOWS_DEPS}/lib/libfltk.a")
  message(FATAL_ERROR "ORV_WINDOWS_DEPS must name the libraries built by scripts/build-windows.sh")
endif()
set(ORV_WINDOWS_SODIUM "" CACHE PATH "Prefix holding the static libsodium for Windows")
if(NOT EXISTS "${ORV_WINDOWS_SODIUM}/lib/libsodium.a")
  message(FATAL_ERROR "ORV_WINDOWS_SODIUM must name the libsodium built by scripts/build-windows.sh")
endif()

set(ORV_WARNINGS -Wall -Wextra -Werror)

# 32-bit x86: floating point in SSE2 registers, whose float and double are exactly the precision
# they name (the x87 unit keeps 80 bits until a value is stored, so results depended on where the
# compiler happened to store them). Every processor that runs Windows 7 or later has SSE2. For the
# program and its tests; the libraries in the cache keep the compiler's default.
if(ORV_MINGW_TRIPLE MATCHES "^i686-")
  add_compile_options(-msse2 -mfpmath=sse)
endif()

# One static executable: the C and C++ runtimes and winpthreads go inside it.
add_link_options(-static -static-libgcc -static-libstdc++)
# Release programs carry no symbols.
add_link_options($<$<CONFIG:Release>:-s>)

# The DLLs the program calls that are not KnownDLLs are delay-loaded: each is bound on its first
# call, after WinMain has limited the DLL search to System32 (platform/entry_point_win.cpp), so a
# DLL of the same name planted beside the program (usually the browser's download folder) is never
# loaded. Imported the ordinary way, the loader would search the program's folder for them before
# any of the program's code runs. The KnownDLLs (kernel32, user32, gdi32, advapi32, shell32, ole32,
# oleaut32, comdlg32, ws2_32, msvcrt) always come from System32 and stay ordinary imports.
# The libraries are written by cmake/make_delay_import_lib.py (which says why not by dlltool), and
# after the link cmake/set_delay_import_directory.py points the program's delay import directory
# at their descriptors.
set(ORV_DELAY_LOADED_DLLS bcrypt.dll comctl32.dll crypt32.dll iphlpapi.dll secur32.dll winhttp.dll
  winspool.drv)
find_program(ORV_PYTHON3 python3 REQUIRED)
set(delay_import_maker ${CMAKE_SOURCE_DIR}/cmake/make_delay_import_lib.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${delay_import_maker})
set(delay_import_libs)
foreach(dll ${ORV_DELAY_LOADED_DLLS})
  string(REGEX REPLACE "\\.[a-z]+$" "" name ${dll})
  find_library(ORV_IMPORT_LIB_${name} ${name} REQUIRED)
  set(delay_lib ${CMAKE_BINARY_DIR}/delay-import/lib${name}_delay.a)
  if(NOT EXISTS ${delay_lib} OR ${ORV_IMPORT_LIB_${name}} IS_NEWER_THAN ${delay_lib} OR
     ${delay_import_maker} IS_NEWER_THAN ${delay_lib})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/delay-import)
    execute_process(COMMAND ${ORV_PYTHON3} ${delay_import_maker}
                            ${ORV_MINGW_TRIPLE} ${ORV_IMPORT_LIB_${name}} ${dll} ${delay_lib}
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "could not make the delay-load import library for ${dll}")
    endif()
  endif()
  list(APPEND delay_import_libs ${delay_lib})
endforeach()

set(deps ${ORV_WINDOWS_DEPS}/lib)
add_library(orv_windows_deps INTERFACE)
target_include_directories(orv_windows_deps SYSTEM INTERFACE ${ORV_WINDOWS_DEPS}/include
  ${ORV_WINDOWS_SODIUM}/include)
# Static libcurl and libsodium: their headers must not declare the functions as DLL imports.
target_compile_definitions(orv_windows_deps INTERFACE CURL_STATICLIB SODIUM_STATIC)
# Static libraries in dependency order, then the Windows libraries they call.
target_link_libraries(orv_windows_deps INTERFACE
  ${deps}/libfltk_images.a ${deps}/libfltk_png.a ${deps}/libfltk_jpeg.a ${deps}/libfltk_z.a
  ${deps}/libfltk.a ${deps}/libcurl.a ${deps}/libjsoncpp.a ${ORV_WINDOWS_SODIUM}/lib/libsodium.a
  ${delay_import_libs} ws2_32 ole32 oleaut32 uuid gdi32 comdlg32 shell32)

# Everything but the entry point lives in one library; the platform folder contributes its shared
# files and the Windows implementations (cmake/sources.cmake).
orv_program_sources(win ORV_SOURCES)

add_library(orv_core STATIC ${ORV_SOURCES})
target_include_directories(orv_core PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(orv_core PRIVATE ${ORV_WARNINGS})
target_compile_definitions(orv_core PRIVATE ORV_MANIFEST_URL="${ORV_MANIFEST_URL}")
target_include_directories(orv_core PRIVATE ${ORV_GENERATED_DIR})
target_link_libraries(orv_core PUBLIC orv_windows_deps)

# The resource script: the PNG images, the application manifest, the program's icon and its
# version information, whose numbers come from the project's version (version_info.h, written by
# the top-level CMakeLists.txt).
set(ORV_RESOURCE_SCRIPT ${CMAKE_SOURCE_DIR}/res/OrvDownloader.rc)
set_source_files_properties(${ORV_RESOURCE_SCRIPT} PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/res/OrvDownloader.manifest;${CMAKE_SOURCE_DIR}/res/OrvDownloader.ico;${ORV_GENERATED_DIR}/version_info.h")
file(GLOB png_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/images/*.png)
set_property(SOURCE ${ORV_RESOURCE_SCRIPT} APPEND PROPERTY OBJECT_DEPENDS ${png_files})
add_library(orv_resources OBJECT ${ORV_RESOURCE_SCRIPT})
target_include_directories(orv_resources PRIVATE ${CMAKE_SOURCE_DIR}/res ${ORV_GENERATED_DIR})

add_executable(OrvDownloader WIN32 ${CMAKE_SOURCE_DIR}/app/main.cpp
               ${CMAKE_SOURCE_DIR}/platform/entry_point_win.cpp
               $<TARGET_OBJECTS:orv_resources>)
target_compile_options(OrvDownloader PRIVATE ${ORV_WARNINGS})
target_link_libraries(OrvDownloader PRIVATE orv_core)
# Terminal Server aware: on a Remote Desktop host the program sees the real Windows directory
# instead of a private copy per user.
target_link_options(OrvDownloader PRIVATE -Wl,--tsaware)
add_custom_command(TARGET OrvDownloader POST_BUILD
  COMMAND ${ORV_PYTHON3} ${CMAKE_SOURCE_DIR}/cmake/set_delay_import_directory.py
          $<TARGET_FILE:OrvDownloader>
  VERBATIM)
set_target_properties(OrvDownloader PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

if(ORV_BUILD_TESTS AND EXISTS ${CMAKE_SOURCE_DIR}/tests/windows/windows_tests.cmake)
  include(${CMAKE_SOURCE_DIR}/tests/windows/windows_tests.cmake)
endif()
