# Each product folder is reached as "FOLDER/header.h" only by the targets that
# link that folder's target: the folder's include directory holds a single
# link named after it, never the whole source tree. A header included from a
# folder a target may not use is then not found, and the build fails.
function(qf_folder_includes target scope folder)
  set(dir ${CMAKE_BINARY_DIR}/folder-includes/${folder})
  if(NOT EXISTS ${dir}/${folder})
    # A nested folder ("tests/support") needs the link's parent folders.
    get_filename_component(parent ${dir}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${dir}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${dir}>)
endfunction()

# One folder of the plug-in's own code: an object library, hidden visibility,
# reachable as "FOLDER/..." by itself and by the targets that link it.
function(qf_plugin_folder target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;LINKS")
  add_library(${target} OBJECT ${arg_SOURCES})
  qf_folder_includes(${target} PUBLIC ${folder})
  target_link_libraries(${target} PUBLIC ${arg_LINKS})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Every header under ROOT compiles on its own, twice in one unit, with only
# the targets in LINKS: one generated source per header, built as part of
# `all`. A header is included as its path relative to BASE (a folder above
# it), as users write it.
function(qf_headers_compile_alone target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "BASE" "GLOBS;LINKS")
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${arg_GLOBS})
  list(REMOVE_DUPLICATES headers)
  set(sources)
  foreach(header IN LISTS headers)
    if(arg_BASE)
      file(RELATIVE_PATH relative ${arg_BASE} ${header})
    else()
      string(REGEX REPLACE "^.*/include/" "" relative "${header}")
    endif()
    string(MAKE_C_IDENTIFIER "${relative}" stem)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}/${stem}.cpp)
    set(text "#include \"${relative}\"\n#include \"${relative}\"\n")
    if(EXISTS ${source})
      file(READ ${source} old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${source} "${text}")
    endif()
    unset(old)
    list(APPEND sources ${source})
  endforeach()
  add_library(${target} OBJECT ${sources})
  target_link_libraries(${target} PRIVATE ${arg_LINKS})
endfunction()
