# The program's sources, for the POSIX and the Windows build alike. Included by the top-level
# CMakeLists.txt and by cmake/windows.cmake.
#
# orv_platform_sources(<platform> <out>): the platform folder's .cpp files for <platform>
# ("posix" or "win"): the shared ones (no suffix) and those ending in _<platform>.cpp. The entry
# points are left out: they go into the executable only.
#
# orv_program_sources(<platform> <out>): every .cpp of the source folders plus
# orv_platform_sources(<platform>), without app/main.cpp (the executable's too).

set(ORV_SOURCE_DIRS app network update download launch ui)
set(ORV_PLATFORMS posix win)

function(orv_platform_sources platform out)
  if(NOT platform IN_LIST ORV_PLATFORMS)
    message(FATAL_ERROR "orv_platform_sources: unknown platform '${platform}'")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/*.cpp)
  foreach(other IN LISTS ORV_PLATFORMS)
    if(NOT other STREQUAL platform)
      list(FILTER sources EXCLUDE REGEX "_${other}\\.cpp$")
    endif()
  endforeach()
  list(FILTER sources EXCLUDE REGEX "/entry_point_[a-z]+\\.cpp$")
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

function(orv_program_sources platform out)
  set(sources)
  foreach(dir IN LISTS ORV_SOURCE_DIRS)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
  endforeach()
  list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/app/main.cpp)
  orv_platform_sources(${platform} platform_sources)
  list(APPEND sources ${platform_sources})
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
