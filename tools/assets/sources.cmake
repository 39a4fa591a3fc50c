# The asset generator's sources, for its own build (tools/assets/CMakeLists.txt) and for the
# web build, which compiles it for this machine to draw the page's icons (web/CMakeLists.txt).
set(POJEDYNEK_ASSET_SOURCES
  data_files.cpp
  fighters.cpp
  files.cpp
  fonts.cpp
  icons.cpp
  intro.cpp
  main.cpp
  palettes.cpp
  previews.cpp
  scenery.cpp
  window.cpp
)
