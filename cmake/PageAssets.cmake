# Page build: esbuild bundles page/src into main.js and editor-view.js, the other files are copied,
# then every served file is Brotli-compressed into a C++ table linked into the host.
find_program(NODE_EXECUTABLE node REQUIRED)

file(GLOB_RECURSE VESK_PAGE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/page/*.html ${CMAKE_SOURCE_DIR}/page/*.css ${CMAKE_SOURCE_DIR}/page/src/*.js)
set(VESK_PAGE_DIR ${CMAKE_BINARY_DIR}/page)
set(VESK_PAGE_FILES
  index.html tokens.css components.css styles.css main.js editor-view.js vendor/markdown-it.min.js
  code-highlight.js md-extensions.js extensions.css math.js diagrams.js katex/katex.css print.css)
# KaTeX's fonts, as build-page.mjs copies them.
file(GLOB VESK_KATEX_FONTS RELATIVE ${CMAKE_SOURCE_DIR}/node_modules/katex/dist
  ${CMAKE_SOURCE_DIR}/node_modules/katex/dist/fonts/*.woff2)
foreach(f IN LISTS VESK_KATEX_FONTS)
  list(APPEND VESK_PAGE_FILES katex/${f})
endforeach()
set(VESK_PAGE_OUTPUTS)
foreach(f IN LISTS VESK_PAGE_FILES)
  list(APPEND VESK_PAGE_OUTPUTS ${VESK_PAGE_DIR}/${f})
endforeach()

add_custom_command(
  OUTPUT ${VESK_PAGE_OUTPUTS}
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/build-page.mjs ${VESK_PAGE_DIR}
  DEPENDS ${VESK_PAGE_SOURCES} ${CMAKE_SOURCE_DIR}/scripts/build-page.mjs ${CMAKE_SOURCE_DIR}/CMakeLists.txt
          ${CMAKE_SOURCE_DIR}/package-lock.json
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Bundling the page"
  VERBATIM)
add_custom_target(vesk_page DEPENDS ${VESK_PAGE_OUTPUTS})

if(CMAKE_CROSSCOMPILING)
  # A cross build runs the packer built for the build machine.
  set(VESK_PACK_ASSETS ${VESK_HOST_TOOLS}/pack_assets)
else()
  add_executable(vesk_pack_assets tools/pack_assets.cpp)
  target_link_libraries(vesk_pack_assets PRIVATE PkgConfig::BROTLI)
  set(VESK_PACK_ASSETS vesk_pack_assets)
endif()

set(VESK_ASSET_TABLE ${CMAKE_BINARY_DIR}/generated/asset_table.cpp)
add_custom_command(
  OUTPUT ${VESK_ASSET_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${VESK_PACK_ASSETS} ${VESK_ASSET_TABLE} ${VESK_PAGE_DIR} ${VESK_PAGE_FILES}
  DEPENDS ${VESK_PACK_ASSETS} ${VESK_PAGE_OUTPUTS}
  COMMENT "Compressing the page into the asset table"
  VERBATIM)
