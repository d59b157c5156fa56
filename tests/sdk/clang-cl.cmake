# SPDX-License-Identifier: MIT
# A toolchain of Microsoft's kind for the SDK test: clang-cl, lld-link and llvm-lib, for
# DXGICAPTURE_MSVC_TARGET (i686-pc-windows-msvc or x86_64-pc-windows-msvc). There is no Windows SDK
# and no Microsoft C runtime here, so the compiler takes the stand-in headers beside this file and
# every program links the import libraries named in DXGICAPTURE_MSVC_SYSLIBS (made from definition
# files), without default libraries, entering at mainCRTStartup (msvc-entry.c). The compiler checks
# stop short of linking.
set(CMAKE_SYSTEM_NAME Windows)
if(DXGICAPTURE_MSVC_TARGET MATCHES "^i686")
  set(CMAKE_SYSTEM_PROCESSOR X86)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()
find_program(CMAKE_C_COMPILER NAMES clang-cl clang-cl-14 PATHS /usr/lib/llvm-14/bin REQUIRED)
set(CMAKE_C_COMPILER_TARGET ${DXGICAPTURE_MSVC_TARGET})
find_program(CMAKE_LINKER NAMES lld-link lld-link-14 PATHS /usr/lib/llvm-14/bin REQUIRED)
find_program(CMAKE_AR NAMES llvm-lib llvm-lib-14 PATHS /usr/lib/llvm-14/bin REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES llvm-rc llvm-rc-14 PATHS /usr/lib/llvm-14/bin REQUIRED)
find_program(CMAKE_MT NAMES llvm-mt llvm-mt-14 PATHS /usr/lib/llvm-14/bin REQUIRED)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# Warnings as errors; no /GS, whose security cookie comes with Microsoft's C runtime.
set(CMAKE_C_FLAGS_INIT "/W4 /WX /GS-")
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${CMAKE_CURRENT_LIST_DIR}/msvc-include)
set(syslibs "")
foreach(lib ${DXGICAPTURE_MSVC_SYSLIBS})
  string(APPEND syslibs " \"${lib}\"")
endforeach()
set(CMAKE_C_STANDARD_LIBRARIES "${syslibs}" CACHE STRING "" FORCE)
set(CMAKE_EXE_LINKER_FLAGS_INIT "/nodefaultlib /entry:mainCRTStartup")
