# Configures the project with cmake/toolchain-clang-cl-i686.cmake and
# QF_MSVC_STANDINS in BUILD, compiles the plug-in's folders and the
# DirectShow graph for Microsoft's C++ ABI, and requires the contract
# interfaces' destructors where a host built with Microsoft's compiler calls
# them: in one slot each, the last. Run with -DSOURCE=... -DBUILD=... -P.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G Ninja
          --toolchain ${SOURCE}/cmake/toolchain-clang-cl-i686.cmake
          -DQF_MSVC_STANDINS=ON -DCMAKE_BUILD_TYPE=Release
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring for clang-cl failed:\n${output}")
endif()
# The vtables are written only when their file is compiled.
file(REMOVE
  ${BUILD}/tests/contracts/CMakeFiles/qf_msvc_vtables.dir/msvc_vtables.cpp.obj)
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BUILD} -j 2
          --target qf_front qf_delivery qf_reader zedx qf_msvc_vtables
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "compiling for Microsoft's C++ ABI failed:\n${output}")
endif()

# class, the destructor's slot, the slots in all (the vtable's listing has
# the type information in its entry 0, so slot n is entry n + 1).
foreach(expected "lumbrixcore::IFileReader|IFileReader|21|22"
                 "lumbrixplugin::IControl|IControl|3|4"
                 "zedx::IMediaCB|IMediaCB|7|8")
  string(REPLACE "|" ";" parts "${expected}")
  list(GET parts 0 class)
  list(GET parts 1 name)
  list(GET parts 2 slot)
  list(GET parts 3 slots)
  math(EXPR entries "${slots} + 1")
  math(EXPR entry "${slot} + 1")
  string(REGEX MATCH
    "VFTable for [^\n]*'${class}' \\([0-9]+ entries\\)\\.?\n( +[0-9]+ \\|[^\n]*\n)+"
    table "${output}")
  if(NOT table MATCHES "\\(${entries} entries\\)" OR
     NOT table MATCHES " ${entry} \\| ${class}::~${name}\\(\\) \\[scalar deleting\\]")
    message(FATAL_ERROR "${class} under Microsoft's C++ ABI: wanted ${slots} "
                        "slots, the destructor in slot ${slot}; the compiler "
                        "laid out:\n${table}")
  endif()
endforeach()
message(STATUS "the plug-in compiles for Microsoft's C++ ABI")
