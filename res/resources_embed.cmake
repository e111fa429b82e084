# Compiles the committed PNG images into orv_core: a generated source holds their bytes in a
# table of {resource number, data, size} that platform/resources_posix.cpp searches.
set(ORV_PNG_RESOURCES
  158 begin_1.png
  159 begin_2.png
  160 bg.png
  161 btn_close_nor.png
  162 btn_close_pre.png
  163 btn_minimize_nor.png
  164 btn_minimize_pre.png
  165 btn_set_nor.png
  166 btn_set_pre.png
  167 goon_1.png
  168 goon_2.png
  169 input_1.png
  170 input_2.png
  171 install_1.png
  172 install_2.png
  173 open_1.png
  174 open_2.png
  175 open-file_1.png
  176 open-file_2.png
  178 progress_1.png
  179 progress_2.png
  180 progress_3.png
  181 stop_1.png
  182 stop_2.png
  183 Succeed.png)

set(png_files)
set(png_index 0)
foreach(item IN LISTS ORV_PNG_RESOURCES)
  math(EXPR is_name "${png_index} % 2")
  if(is_name)
    list(APPEND png_files ${CMAKE_CURRENT_SOURCE_DIR}/images/${item})
  endif()
  math(EXPR png_index "${png_index} + 1")
endforeach()

set(embedded_source ${CMAKE_CURRENT_BINARY_DIR}/embedded_png.cpp)
add_custom_command(
  OUTPUT ${embedded_source}
  COMMAND ${CMAKE_COMMAND} -DOUT=${embedded_source} -DDIR=${CMAKE_CURRENT_SOURCE_DIR}/images
          "-DRESOURCES=${ORV_PNG_RESOURCES}" -P ${CMAKE_CURRENT_SOURCE_DIR}/embed_png.cmake
  DEPENDS ${png_files} ${CMAKE_CURRENT_SOURCE_DIR}/embed_png.cmake
  COMMENT "Embedding the PNG images"
  VERBATIM)
# The rule lives in this directory; the custom target makes orv_core (defined above) wait for it.
add_custom_target(orv_embedded_png DEPENDS ${embedded_source})
add_dependencies(orv_core orv_embedded_png)
target_sources(orv_core PRIVATE ${embedded_source})
