# Cross-build for 32-bit Windows with mingw-w64, run under Wine.
#
# The -posix compilers: the win32 thread model of GCC 12 has no std::mutex or
# std::thread. Every module links libstdc++, libgcc and winpthread
# statically, so that the plug-in and the host kit load from any folder and
# on a Windows without the compiler's runtime DLLs. Each module then has an
# unwinder of its own; cmake/mingw/unwind_bridge.c, linked into each (see
# cmake/QfWindows.cmake), lets an exception pass from one into another.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QF_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QF_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QF_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QF_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QF_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every Windows since 8 needs SSE2; the host kit's SIMD paths take it for
# granted.
set(CMAKE_C_FLAGS_INIT "-msse2")
set(CMAKE_CXX_FLAGS_INIT "-msse2")

# -static: the system's libraries are import libraries, also static archives,
# so only the compiler's runtime changes. A DLL without a .def file exports
# every symbol of its own, and none of the runtime linked into it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--exclude-libs,ALL")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--exclude-libs,ALL")

# ctest and test discovery run every test program through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
