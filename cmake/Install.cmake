# Desktop integration and packaging: the icon in every size from one SVG, the
# desktop entry, the AppStream file, the install layout and the Debian package.
include(GNUInstallDirs)

set(VESK_APP_ID dev.vesk.Workbench)
set(VESK_RELEASE_DATE 2026-12-15)
set(VESK_ICON_SVG ${CMAKE_SOURCE_DIR}/data/${VESK_APP_ID}.svg)
set(VESK_ICON_SIZES 16 22 24 32 48 64 128 256)
set(VESK_GENERATED ${CMAKE_BINARY_DIR}/generated)
set(VESK_ICON_DIR ${CMAKE_BINARY_DIR}/icons/hicolor)

# The SVG text, for the association helper (written at configure time; the
# source is watched so that an edit configures again).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VESK_ICON_SVG})
file(READ ${VESK_ICON_SVG} VESK_ICON_SVG_TEXT)
configure_file(${CMAKE_SOURCE_DIR}/cmake/icon_svg_data.hpp.in ${VESK_GENERATED}/icon_svg_data.hpp @ONLY)
target_include_directories(vesk_documents PUBLIC ${VESK_GENERATED})

# PNGs rendered from the SVG at build time.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(VESK_ICON_PNGS)
foreach(size IN LISTS VESK_ICON_SIZES)
  set(png ${VESK_ICON_DIR}/${size}x${size}/apps/${VESK_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VESK_ICON_DIR}/${size}x${size}/apps
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${VESK_ICON_SVG}
    DEPENDS ${VESK_ICON_SVG}
    VERBATIM)
  list(APPEND VESK_ICON_PNGS ${png})
endforeach()

# The window's own icon list: the PNGs embedded in the executable, up to
# 128 px (GDK leaves larger ones out of the X11 icon property).
set(VESK_WINDOW_ICON_PNGS ${VESK_ICON_PNGS})
list(FILTER VESK_WINDOW_ICON_PNGS EXCLUDE REGEX "/256x256/")
set(VESK_WINDOW_ICONS ${VESK_GENERATED}/window_icons.inc)
add_custom_command(
  OUTPUT ${VESK_WINDOW_ICONS}
  COMMAND ${CMAKE_COMMAND} -DOUT=${VESK_WINDOW_ICONS} "-DINPUTS=${VESK_WINDOW_ICON_PNGS}"
          -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake
  DEPENDS ${VESK_WINDOW_ICON_PNGS} ${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake
  VERBATIM)
add_custom_target(vesk_icons ALL DEPENDS ${VESK_ICON_PNGS} ${VESK_WINDOW_ICONS})

configure_file(${CMAKE_SOURCE_DIR}/data/${VESK_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/data/${VESK_APP_ID}.metainfo.xml @ONLY)

if(TARGET vesk)
  add_dependencies(vesk vesk_icons)
  target_include_directories(vesk PRIVATE ${VESK_GENERATED})
  set_source_files_properties(${CMAKE_SOURCE_DIR}/src/shell/gtk/icon.cpp PROPERTIES OBJECT_DEPENDS ${VESK_WINDOW_ICONS})
  install(TARGETS vesk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# vesk-cmd speaks JSON lines for tests and scripts, not for people: it stays
# off PATH, beside the program it serves.
install(TARGETS vesk-cmd RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vesk)
install(FILES ${CMAKE_SOURCE_DIR}/data/${VESK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/data/${VESK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${VESK_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN LISTS VESK_ICON_SIZES)
  install(FILES ${VESK_ICON_DIR}/${size}x${size}/apps/${VESK_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The package's documentation as Debian asks for it: the copyright file
# (with the license of every npm package the page carries) and the
# changelog, compressed the reproducible way.
set(VESK_DOC_FILES ${CMAKE_BINARY_DIR}/data/copyright ${CMAKE_BINARY_DIR}/data/changelog.gz)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/data/copyright
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/copyright.mjs ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/data/copyright
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/copyright.mjs ${CMAKE_SOURCE_DIR}/package-lock.json VERBATIM)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/data/changelog.gz
  COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${CMAKE_SOURCE_DIR}/data/changelog ${CMAKE_BINARY_DIR}/data/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/data/changelog VERBATIM)
add_custom_target(vesk_doc ALL DEPENDS ${VESK_DOC_FILES})
install(FILES ${VESK_DOC_FILES} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian package from the same install. Dependencies come from the linked
# libraries (dpkg-shlibdeps); the desktop and icon caches are refreshed by the
# triggers of desktop-file-utils and the icon theme, so no maintainer scripts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Vesk)
set(CPACK_PACKAGE_CONTACT "Vesk developers <dev@vesk.dev>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Markdown workbench: read, search and edit the Markdown files of a folder")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme, desktop-file-utils, fonts-noto-cjk, fonts-droid-fallback")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vesk has a Chinese interface. Open a folder and every Markdown file
under it appears as a tree; search file names and contents; read a document
rendered; edit its source beside the rendering with both sides scrolling
together.")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
