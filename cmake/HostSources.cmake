# The host library and vesk-cmd, as both builds make them; each build adds
# the sources only it has and links its own dependencies.
# Needs VESK_ASSET_TABLE (cmake/PageAssets.cmake).
set(VESK_HOST_SOURCES
  src/startup.cpp
  src/errors.cpp
  src/commands.cpp
  src/workers.cpp
  src/document_commands.cpp
  src/keeping_commands.cpp
  src/export_commands.cpp
  src/drafts.cpp
  src/watch_document.cpp
  src/assets.cpp)

function(vesk_add_host)
  add_library(vesk_host STATIC ${VESK_HOST_SOURCES} ${ARGN} ${VESK_ASSET_TABLE})
  target_include_directories(vesk_host PUBLIC src)
  # The version lives in project() alone.
  target_compile_definitions(vesk_host PUBLIC VESK_VERSION="${PROJECT_VERSION}")
  add_executable(vesk-cmd src/vesk_cmd.cpp)
  target_link_libraries(vesk-cmd PRIVATE vesk_host)
endfunction()
