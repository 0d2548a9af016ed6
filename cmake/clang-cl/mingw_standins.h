// Included first in every file when mingw-w64's headers stand in for
// Microsoft's under clang-cl (QF_MSVC_STANDINS, toolchain-clang-cl-i686.cmake):
// they take the compiler for GCC, which spells __declspec as an attribute.
#pragma once

#define __declspec(x) __attribute__((x))
