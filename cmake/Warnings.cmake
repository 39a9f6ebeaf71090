# Project-wide compiler settings: warnings are fixed, not silenced.
add_compile_options(-Wall -Wextra -Wshadow -Wold-style-cast -Wnon-virtual-dtor)
add_compile_definitions(QT_NO_CAST_FROM_ASCII QT_NO_KEYWORDS QT_NO_URL_CAST_FROM_STRING
                        QT_NO_CAST_FROM_BYTEARRAY)

# cadenzo_library(name LIBS ... SOURCES ...): one static library per src/ folder (its layer).
# The layers stack in the order src/CMakeLists.txt adds them. A layer's files see only the
# headers of their own layer and of the layers below it: its include folder is a view holding
# links to just those folders of src/, and whoever links the library gets that view too (a
# test or tool sees no higher than the layers it links).
function(cadenzo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PCH" ${ARGN})
  get_filename_component(layer ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set_property(GLOBAL APPEND PROPERTY CADENZO_LAYERS ${layer})
  get_property(visible GLOBAL PROPERTY CADENZO_LAYERS)
  set(view ${CMAKE_BINARY_DIR}/layer-views/${layer})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(seen IN LISTS visible)
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${seen} ${view}/${seen} SYMBOLIC)
  endforeach()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${view})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  if(ARG_PCH)
    target_precompile_headers(${name} PRIVATE ${ARG_PCH})
  endif()
endfunction()
