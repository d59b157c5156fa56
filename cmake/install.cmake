# SPDX-License-Identifier: MIT
# What `cmake --install` lays out for hosts of the Windows builds:
#   bin/DXGICapture.dll, bin/DXGICapture.dll.debug (its debug information), bin/record.exe
#   include/DXGICapture.h
#   lib/DXGICapture.lib          import library for Microsoft's linker (and lld-link)
#   lib/libDXGICapture.dll.a     import library for mingw-w64
#   lib/cmake/DXGICapture/       package configuration: find_package(DXGICapture CONFIG) gives
#                                the imported target DXGICapture::DXGICapture
if(NOT WIN32)
  return()
endif()

include(CMakePackageConfigHelpers)

# Debug information kept apart: the engine is compiled with -g, and after the link the DLL's debug
# sections move to DXGICapture.dll.debug beside it, which the stripped DLL names in its
# .gnu_debuglink section (gdb and addr2line find it there). The tests run the stripped DLL that ships.
target_compile_options(dxgicapture_engine PRIVATE -g)
if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "objcopy of the mingw-w64 binutils not found")
endif()
add_custom_command(TARGET DXGICapture POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:DXGICapture> $<TARGET_FILE_NAME:DXGICapture>.debug
  COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:DXGICapture>.debug
          $<TARGET_FILE_NAME:DXGICapture>
  WORKING_DIRECTORY $<TARGET_FILE_DIR:DXGICapture>
  COMMENT "Separating the debug information of DXGICapture.dll")

# The import library for Microsoft's linker, in its short import format, made from the export's
# definition file. On i686 the definition's undecorated cdecl name becomes the symbol
# _CreateDXGICaptureInstance, imported by the name CreateDXGICaptureInstance.
find_program(DXGICAPTURE_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(dlltool_machine i386)
else()
  set(dlltool_machine i386:x86-64)
endif()
set(DXGICAPTURE_MSVC_IMPLIB ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/DXGICapture.lib)
add_custom_command(OUTPUT ${DXGICAPTURE_MSVC_IMPLIB}
  COMMAND ${DXGICAPTURE_DLLTOOL} -m ${dlltool_machine} -d ${CMAKE_SOURCE_DIR}/capture/DXGICapture.def
          -l ${DXGICAPTURE_MSVC_IMPLIB}
  DEPENDS ${CMAKE_SOURCE_DIR}/capture/DXGICapture.def
  COMMENT "Import library for Microsoft's linker: DXGICapture.lib")
add_custom_target(DXGICapture_msvc_implib ALL DEPENDS ${DXGICAPTURE_MSVC_IMPLIB})

install(TARGETS DXGICapture RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
install(FILES $<TARGET_FILE:DXGICapture>.debug DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/include/DXGICapture.h DESTINATION include)
install(FILES ${DXGICAPTURE_MSVC_IMPLIB} DESTINATION lib)
if(TARGET record)
  install(TARGETS record RUNTIME DESTINATION bin)
endif()

set(package_dir ${CMAKE_BINARY_DIR}/package)
configure_file(${CMAKE_CURRENT_LIST_DIR}/DXGICaptureConfig.cmake.in ${package_dir}/DXGICaptureConfig.cmake @ONLY)
# Same major version, same pointer size: a 64-bit project does not take the 32-bit package.
write_basic_package_version_file(${package_dir}/DXGICaptureConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${package_dir}/DXGICaptureConfig.cmake ${package_dir}/DXGICaptureConfigVersion.cmake
  DESTINATION lib/cmake/DXGICapture)
