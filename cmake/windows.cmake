# SPDX-License-Identifier: MIT
# Windows build with mingw-w64: the real SDK headers and import libraries, Boost from Debian's
# headers, Boost.Thread compiled here from Debian's boost1.74 source package.
set(DEPS_DIR ${CMAKE_SOURCE_DIR}/.deps CACHE PATH "Where scripts/install-deps.sh put the Boost sources")
set(BOOST_THREAD_SRC ${DEPS_DIR}/boost-thread-src/libs/thread/src)
if(NOT EXISTS ${BOOST_THREAD_SRC}/win32/thread.cpp)
  message(FATAL_ERROR "Boost.Thread sources not found in ${BOOST_THREAD_SRC}; run scripts/install-deps.sh")
endif()

add_compile_options(-Wall -Wextra -Werror)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  # Single-precision arithmetic in SSE registers, as on x86_64: the pacing of frames is defined in
  # single precision, and x87's wider intermediates would round some clock positions differently.
  add_compile_options(-msse2 -mfpmath=sse)
endif()
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# Only Boost, never the host's /usr/include, goes on the cross compiler's path.
set(BOOST_PRIVATE_INCLUDE ${CMAKE_BINARY_DIR}/boost-include)
file(MAKE_DIRECTORY ${BOOST_PRIVATE_INCLUDE})
file(CREATE_LINK /usr/include/boost ${BOOST_PRIVATE_INCLUDE}/boost SYMBOLIC)

add_library(boost_thread_win STATIC
  ${BOOST_THREAD_SRC}/win32/thread.cpp
  ${BOOST_THREAD_SRC}/win32/thread_primitives.cpp
  ${BOOST_THREAD_SRC}/win32/tss_pe.cpp
  ${BOOST_THREAD_SRC}/future.cpp)
target_include_directories(boost_thread_win SYSTEM PUBLIC ${BOOST_PRIVATE_INCLUDE})
target_compile_definitions(boost_thread_win
  PRIVATE BOOST_THREAD_BUILD_LIB
  PUBLIC BOOST_THREAD_USE_LIB BOOST_ALL_NO_LIB BOOST_BIND_GLOBAL_PLACEHOLDERS)
target_compile_options(boost_thread_win PRIVATE -w)

# The DLL and every Windows program side by side, so a program finds the DLL next to itself.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

# One Wine prefix for every Windows build, created on first use by scripts/wine-run.sh.
set(DXGICAPTURE_WINEPREFIX ${CMAKE_SOURCE_DIR}/build/wineprefix CACHE PATH "Wine prefix for the Windows test runs")

# Everything a Windows program of ours links: no runtime DLL beyond the system's.
add_link_options(-static -static-libgcc -static-libstdc++)

add_library(dxgicapture_platform INTERFACE)
target_link_libraries(dxgicapture_platform INTERFACE boost_thread_win
  d3d11 dxgi dwmapi winmm wtsapi32 gdi32 user32 ws2_32 mswsock)

# GoogleTest, cross-built from Debian's sources.
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main gmock gmock_main)
  target_compile_options(${t} PRIVATE -w)
endforeach()
