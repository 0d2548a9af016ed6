# What the Windows build takes from the build machine instead of packages for
# the target: GoogleTest built from Debian's source package, the host
# program's header-only libraries, the unwinder bridge every module links,
# and the compiler's runtime DLLs beside the binaries.

set(QF_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources (Debian package googletest), built for the target")
if(NOT EXISTS ${QF_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${QF_GOOGLETEST_SOURCE}: "
                      "run scripts/install-windows-deps.sh")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${QF_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL)
foreach(name gtest gtest_main gmock gmock_main)
  # Not this project's code: none of its warning options.
  set_target_properties(${name} PROPERTIES COMPILE_OPTIONS
    "$<IF:$<BOOL:${MSVC}>,/w,-w>")
  # GoogleTest's own build names some of them already.
  if(NOT TARGET GTest::${name})
    add_library(GTest::${name} ALIAS ${name})
  endif()
endforeach()

# The host program's header-only libraries: only their own folders are
# linked in, since the target's include path must not reach the build
# machine's /usr/include.
foreach(entry "CLI11::CLI11=CLI" "nlohmann_json::nlohmann_json=nlohmann")
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 target)
  list(GET parts 1 folder)
  set(dir ${CMAKE_BINARY_DIR}/${folder}-include)
  if(EXISTS /usr/include/${folder} AND NOT EXISTS ${dir}/${folder})
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK /usr/include/${folder} ${dir}/${folder} SYMBOLIC)
  endif()
  if(EXISTS ${dir}/${folder})
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES ${dir})
  endif()
endforeach()

# The mingw-w64 build (not clang-cl's, cmake/toolchain-clang-cl-i686.cmake).
if(MINGW)
  # Every module links libgcc and winpthread statically (see the toolchain
  # file), so each has an unwinder of its own; linked into each, the bridge lets
  # an exception cross from one module into another.
  add_library(qf_unwind_bridge OBJECT ${CMAKE_CURRENT_LIST_DIR}/mingw/unwind_bridge.c)
  link_libraries(qf_unwind_bridge)
  add_link_options(-Wl,--wrap=_Unwind_Find_FDE
                   -Wl,--exclude-symbols,__wrap__Unwind_Find_FDE)

  # The compiler's runtime DLLs, for the test of a host built as g++ builds by
  # default (shared libgcc and libstdc++); nothing of this project needs them.
  set(QF_MINGW_RUNTIME_DLLS "")
  foreach(dll libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${found}")
      find_file(found_${dll} ${dll} PATHS /usr/${QF_MINGW_PREFIX}/lib
                NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
      set(found ${found_${dll}})
    endif()
    if(NOT EXISTS "${found}")
      message(FATAL_ERROR "The compiler's ${dll} was not found")
    endif()
    list(APPEND QF_MINGW_RUNTIME_DLLS ${found})
  endforeach()
endif()

# Only what the code uses of <windows.h>, and no min/max macros.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)
