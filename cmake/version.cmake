# SPDX-License-Identifier: MIT
# The project's version, from project(VERSION) in the top CMakeLists.txt and nowhere else: the
# generated DXGICaptureVersion.h gives it to the engine and to the DLL's version resource, and the
# package version file (cmake/install.cmake) gives it to find_package.
set(DXGICAPTURE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/DXGICaptureVersion.h.in ${DXGICAPTURE_GENERATED_DIR}/DXGICaptureVersion.h @ONLY)
target_include_directories(dxgicapture_engine PRIVATE ${DXGICAPTURE_GENERATED_DIR})

if(WIN32)
  # The VERSIONINFO resource, compiled by windres outside the C and C++ compile options (which
  # windres does not take) and linked into the DLL as one more object.
  set(version_res ${CMAKE_CURRENT_BINARY_DIR}/DXGICapture_version.res.obj)
  add_custom_command(OUTPUT ${version_res}
    COMMAND ${CMAKE_RC_COMPILER} -I ${DXGICAPTURE_GENERATED_DIR} -O coff
            -i ${CMAKE_SOURCE_DIR}/capture/DXGICapture.rc -o ${version_res}
    DEPENDS ${CMAKE_SOURCE_DIR}/capture/DXGICapture.rc ${DXGICAPTURE_GENERATED_DIR}/DXGICaptureVersion.h
    COMMENT "Version resource ${PROJECT_VERSION}")
  set_source_files_properties(${version_res} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(DXGICapture PRIVATE ${version_res})
endif()
