# Cross-build for 32-bit Windows with mingw-w64, run under Wine.
#
# The -posix compilers: the win32 thread model of GCC 12 has no std::mutex or
# std::thread. libstdc++ is linked statically; libgcc (the unwinder) and
# winpthread stay DLLs copied beside the binaries, because an i686 (DWARF-2)
# unwinder linked statically into each module cannot carry an exception from
# the plug-in into its host.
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

set(CMAKE_EXE_LINKER_FLAGS_INIT "-shared-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-shared-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-shared-libgcc -static-libstdc++")

# ctest and test discovery run every test program through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
