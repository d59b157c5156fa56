# SPDX-License-Identifier: MIT
# Host build: the engine on Linux against winsim, the simulated Windows.
find_package(Boost 1.74 REQUIRED COMPONENTS thread system)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

add_compile_options(-Wall -Wextra -Werror)
if(DXGICAPTURE_SANITIZE)
  add_compile_options(-fsanitize=${DXGICAPTURE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${DXGICAPTURE_SANITIZE})
endif()
if(DXGICAPTURE_SANITIZE MATCHES "thread")
  # Boost.Asio brackets each handler call in standalone fences, which ThreadSanitizer does not
  # model (GCC refuses them under -fsanitize=thread). Its handler queue is ordered by its own
  # mutex, so its fence-free variant is equivalent and lets ThreadSanitizer see what orders what.
  add_compile_definitions(BOOST_ASIO_DISABLE_FENCED_BLOCK)
endif()

file(GLOB WINSIM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/winsim/src/*.cpp)
add_library(winsim STATIC ${WINSIM_SOURCES})
# winsim's headers stand in for the Windows SDK, so they come first on the include path.
target_include_directories(winsim BEFORE PUBLIC ${CMAKE_SOURCE_DIR}/winsim/include)
target_include_directories(winsim PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(winsim PUBLIC Threads::Threads)
set_target_properties(winsim PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_library(dxgicapture_platform INTERFACE)
target_link_libraries(dxgicapture_platform INTERFACE winsim Boost::thread Boost::system Threads::Threads)
target_compile_definitions(dxgicapture_platform INTERFACE BOOST_BIND_GLOBAL_PLACEHOLDERS)
# The engine's DXGICAPTURE_DCHECKs (frame/Check.h) abort in every host build but the optimised one
# the benchmarks measure, which runs the code as the DLL has it.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  target_compile_definitions(dxgicapture_platform INTERFACE DXGICAPTURE_DCHECKS=1)
endif()
