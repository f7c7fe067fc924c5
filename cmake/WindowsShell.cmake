# vesk.exe: the Win32 + WebView2 window, its resources, the loader beside it
# and the zip. Included by cmake/Windows.cmake.
set(VESK_WEBVIEW2_INCLUDE ${VESK_WEBVIEW2_SDK}/build/native/include)
set(VESK_WEBVIEW2_LOADER ${VESK_WEBVIEW2_SDK}/runtimes/win-x64/native/WebView2Loader.dll)
if(NOT EXISTS ${VESK_WEBVIEW2_INCLUDE}/WebView2.h OR NOT EXISTS ${VESK_WEBVIEW2_LOADER})
  message(FATAL_ERROR "WebView2 SDK not found in ${VESK_WEBVIEW2_SDK}")
endif()
# The SDK names the header as Windows' case-insensitive file system allows.
set(VESK_SDK_SHIMS ${CMAKE_BINARY_DIR}/generated/sdk-shims)
file(WRITE ${VESK_SDK_SHIMS}/EventToken.h "#include <eventtoken.h>\n")

set(VESK_ICON ${CMAKE_BINARY_DIR}/generated/vesk.ico)
add_custom_command(
  OUTPUT ${VESK_ICON}
  COMMAND ${VESK_HOST_TOOLS}/make_icon ${VESK_ICON}
  DEPENDS ${VESK_HOST_TOOLS}/make_icon
  COMMENT "Drawing the program icon"
  VERBATIM)
set(VESK_MANIFEST ${CMAKE_BINARY_DIR}/generated/vesk.manifest)
configure_file(${CMAKE_SOURCE_DIR}/windows/vesk.manifest.in ${VESK_MANIFEST} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/windows/vesk.rc.in ${CMAKE_BINARY_DIR}/generated/vesk.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/vesk.rc PROPERTIES OBJECT_DEPENDS "${VESK_ICON};${VESK_MANIFEST}")

add_executable(vesk WIN32
  src/main.cpp
  src/shell/win32/application.cpp
  src/shell/win32/main_window.cpp
  src/shell/win32/message_loop.cpp
  src/shell/win32/close_guard.cpp
  src/shell/win32/file_dialog.cpp
  src/shell/win32/web_view.cpp
  src/shell/win32/bridge.cpp
  src/shell/win32/scheme.cpp
  src/shell/win32/print.cpp
  ${CMAKE_BINARY_DIR}/generated/vesk.rc)
target_include_directories(vesk SYSTEM PRIVATE ${VESK_WEBVIEW2_INCLUDE} ${VESK_SDK_SHIMS})
target_link_libraries(vesk PRIVATE vesk_host dwmapi comctl32 shlwapi ole32 uuid)
add_custom_command(TARGET vesk POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VESK_WEBVIEW2_LOADER} ${CMAKE_BINARY_DIR}/WebView2Loader.dll)

# The zip: the program, the loader and the licence texts of what is in them.
set(VESK_ZIP ${CMAKE_BINARY_DIR}/vesk-windows.zip)
set(VESK_LICENSES ${CMAKE_BINARY_DIR}/licenses)
add_custom_target(vesk_zip ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VESK_LICENSES} ${VESK_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VESK_LICENSES}
  COMMAND ${CMAKE_COMMAND} -E copy ${VESK_WEBVIEW2_SDK}/LICENSE.txt ${VESK_LICENSES}/WebView2-LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${VESK_BROTLI_SOURCE}/LICENSE ${VESK_LICENSES}/brotli-LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/nlohmann-json3-dev/copyright ${VESK_LICENSES}/nlohmann-json-copyright.txt
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/mingw-w64-common/copyright ${VESK_LICENSES}/mingw-w64-copyright.txt
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/gcc-mingw-w64-base/copyright ${VESK_LICENSES}/gcc-runtime-copyright.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/node_modules/markdown-it/LICENSE ${VESK_LICENSES}/markdown-it-LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/node_modules/linkify-it/LICENSE ${VESK_LICENSES}/linkify-it-LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/node_modules/mdurl/LICENSE ${VESK_LICENSES}/mdurl-LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/node_modules/uc.micro/LICENSE.txt ${VESK_LICENSES}/uc.micro-LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/node_modules/entities/LICENSE ${VESK_LICENSES}/entities-LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/node_modules/punycode.js/LICENSE-MIT.txt ${VESK_LICENSES}/punycode-LICENSE.txt
  COMMAND zip -q -r ${VESK_ZIP} vesk.exe WebView2Loader.dll licenses
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS vesk
  COMMENT "Packing vesk-windows.zip"
  VERBATIM)
