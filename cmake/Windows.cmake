# The Windows build: the same sources with the Win32 platform layer and shell,
# cross-compiled with mingw-w64. Everything it links beyond the system comes
# from a registry at build time (scripts/build-windows.sh fetches it):
#   VESK_HOST_TOOLS     pack_assets and gen_unicode_tables built for this machine
#   VESK_BROTLI_SOURCE  Debian's brotli source package, unpacked
#   VESK_WEBVIEW2_SDK   the Microsoft.Web.WebView2 NuGet package, restored
#   VESK_JSON_INCLUDE   a folder holding only nlohmann/ (header-only)
enable_language(C)
enable_language(RC)

foreach(var VESK_HOST_TOOLS VESK_BROTLI_SOURCE VESK_WEBVIEW2_SDK VESK_JSON_INCLUDE)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set; build with scripts/build-windows.sh")
  endif()
endforeach()

add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00 WINVER=0x0A00)
# One self-contained executable: no mingw runtime DLLs beside it.
add_link_options(-static -static-libgcc -static-libstdc++)

# Brotli from the Debian source package: the decoder for the page, the
# encoder for the host tests.
file(GLOB VESK_BROTLI_SOURCES
  ${VESK_BROTLI_SOURCE}/c/common/*.c ${VESK_BROTLI_SOURCE}/c/dec/*.c ${VESK_BROTLI_SOURCE}/c/enc/*.c)
add_library(vesk_brotli STATIC ${VESK_BROTLI_SOURCES})
target_include_directories(vesk_brotli SYSTEM PUBLIC ${VESK_BROTLI_SOURCE}/c/include)
target_compile_options(vesk_brotli PRIVATE -w)

add_library(vesk_json INTERFACE)
target_include_directories(vesk_json SYSTEM INTERFACE ${VESK_JSON_INCLUDE})

# Unicode tables and ICU's own answers, from this machine's ICU.
set(VESK_UNICODE_TABLES ${CMAKE_BINARY_DIR}/generated/unicode_tables.inc)
set(VESK_UNICODE_GOLDEN ${CMAKE_BINARY_DIR}/generated/unicode_golden.txt)
add_custom_command(
  OUTPUT ${VESK_UNICODE_TABLES} ${VESK_UNICODE_GOLDEN}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${VESK_HOST_TOOLS}/gen_unicode_tables ${VESK_UNICODE_TABLES} ${VESK_UNICODE_GOLDEN}
  DEPENDS ${VESK_HOST_TOOLS}/gen_unicode_tables
  COMMENT "Generating Unicode tables from ICU"
  VERBATIM)
add_custom_target(vesk_unicode_tables DEPENDS ${VESK_UNICODE_TABLES} ${VESK_UNICODE_GOLDEN})

add_library(vesk_platform STATIC src/platform/win32/platform_win32.cpp src/platform/folder_entries.cpp)
target_include_directories(vesk_platform PUBLIC src)
target_link_libraries(vesk_platform PUBLIC shell32 advapi32 ole32 uuid)

file(GLOB VESK_DOCUMENT_SOURCES ${CMAKE_SOURCE_DIR}/src/documents/*.cpp)
list(REMOVE_ITEM VESK_DOCUMENT_SOURCES ${CMAKE_SOURCE_DIR}/src/documents/unicode_icu.cpp)
add_library(vesk_documents STATIC ${VESK_DOCUMENT_SOURCES})
add_dependencies(vesk_documents vesk_unicode_tables)
target_compile_definitions(vesk_documents PRIVATE VESK_UNICODE_TABLES="${VESK_UNICODE_TABLES}")
target_include_directories(vesk_documents PUBLIC src)
target_link_libraries(vesk_documents PUBLIC vesk_platform)
# The icon's SVG text, as on Linux (there written by cmake/Install.cmake).
set(VESK_APP_ID dev.vesk.Workbench)
set(VESK_ICON_SVG ${CMAKE_SOURCE_DIR}/data/${VESK_APP_ID}.svg)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VESK_ICON_SVG})
file(READ ${VESK_ICON_SVG} VESK_ICON_SVG_TEXT)
configure_file(${CMAKE_SOURCE_DIR}/cmake/icon_svg_data.hpp.in ${CMAKE_BINARY_DIR}/generated/icon_svg_data.hpp @ONLY)
target_include_directories(vesk_documents PUBLIC ${CMAKE_BINARY_DIR}/generated)

include(cmake/PageAssets.cmake)

include(cmake/HostSources.cmake)
vesk_add_host(src/watch_win32.cpp)
find_package(Threads REQUIRED)
target_link_libraries(vesk_host PUBLIC vesk_documents vesk_platform vesk_json vesk_brotli urlmon ole32 bcrypt
  Threads::Threads)

if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/WindowsShell.cmake)
  include(cmake/WindowsShell.cmake)
endif()

if(VESK_BUILD_TESTS)
  enable_testing()
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
  add_subdirectory(tests/win32)
endif()
