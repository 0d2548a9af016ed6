# 32-bit Windows with clang-cl and lld-link: the plug-in for a host built
# with Microsoft's compiler, following Microsoft's C++ ABI (one slot per
# virtual destructor, its exceptions, its std::string). It needs Microsoft's
# C++ library and C runtime and the Windows SDK, for x86:
# - on Windows, a developer prompt for x86 (vcvarsall.bat x86) sets INCLUDE
#   and LIB, and nothing more is needed;
# - elsewhere, QF_MSVC_INCLUDE and QF_MSVC_LIB list their include and library
#   folders (the CRT's, the C++ library's, the SDK's ucrt, um and shared).
# QF_MSVC_STANDINS=ON instead compiles with mingw-w64's C++ library and
# Windows headers standing in for Microsoft's, and links nothing: a check of
# the sources against the ABI, as scripts/test-windows.sh runs it, not a
# build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)

find_program(QF_CLANG_CL NAMES clang-cl clang-cl-14 REQUIRED)
find_program(QF_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
find_program(QF_LLVM_LIB NAMES llvm-lib llvm-lib-14 REQUIRED)
find_program(QF_LLVM_RC NAMES llvm-rc llvm-rc-14)
find_program(QF_LLVM_MT NAMES llvm-mt llvm-mt-14)
set(CMAKE_C_COMPILER ${QF_CLANG_CL})
set(CMAKE_CXX_COMPILER ${QF_CLANG_CL})
set(CMAKE_LINKER ${QF_LLD_LINK})
set(CMAKE_AR ${QF_LLVM_LIB})
if(QF_LLVM_RC)
  set(CMAKE_RC_COMPILER ${QF_LLVM_RC})
endif()
if(QF_LLVM_MT)
  set(CMAKE_MT ${QF_LLVM_MT})
endif()
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)

set(qf_flags "")
set(qf_link_flags "")
if(QF_MSVC_STANDINS)
  # Compiling only: CMake's own checks build libraries, not programs.
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  set(qf_mingw i686-w64-mingw32)
  execute_process(COMMAND ${qf_mingw}-g++-posix -print-file-name=include
                  OUTPUT_VARIABLE qf_gcc_include
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(qf_cxx_include ${qf_gcc_include}/../include/c++
                         ABSOLUTE)
  if(NOT EXISTS ${qf_cxx_include}/string)
    message(FATAL_ERROR "QF_MSVC_STANDINS needs mingw-w64's g++ "
                        "(scripts/install-windows-deps.sh)")
  endif()
  # The mingw headers expect GCC and their own target's macros.
  string(APPEND qf_flags
    " /clang:-fgnuc-version=12 -D__MINGW32__ -D_X86_=1"
    " -FI ${CMAKE_CURRENT_LIST_DIR}/clang-cl/mingw_standins.h"
    " -imsvc ${qf_cxx_include} -imsvc ${qf_cxx_include}/${qf_mingw}"
    " -imsvc /usr/share/mingw-w64/include")
else()
  foreach(folder IN LISTS QF_MSVC_INCLUDE)
    string(APPEND qf_flags " -imsvc ${folder}")
  endforeach()
  foreach(folder IN LISTS QF_MSVC_LIB)
    string(APPEND qf_link_flags " /libpath:${folder}")
  endforeach()
endif()
set(CMAKE_C_FLAGS_INIT "${qf_flags}")
set(CMAKE_CXX_FLAGS_INIT "${qf_flags} /EHsc")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${qf_link_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${qf_link_flags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${qf_link_flags}")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
