#!/usr/bin/env bash
# Builds the web version into build-web/ (or the folder given as $1). What the browser loads,
# and nothing else, lands in its site/ folder: the page (index.html, pojedynek.css, page.js,
# keys.js, pojedynek.webmanifest, icons/) and the program (pojedynek.js, pojedynek.wasm and
# pojedynek.data, the data files); that folder is what a web server serves. JOBS sets how many
# jobs build at once (default: one for each processor).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="${1:-$root/build-web}"
# Emscripten's optimiser runs on node and needs Debian's node modules (acorn), which a node
# from elsewhere does not look for by itself.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
if ! command -v emcmake >/dev/null; then
  echo "build.sh: emcmake not found; install Debian's emscripten package" >&2
  exit 1
fi
# The web version is the project's own tree under Emscripten's toolchain. A build folder
# configured from another source folder is configured afresh.
if [[ -f $out/CMakeCache.txt ]] &&
   ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$out/CMakeCache.txt"; then
  rm -rf "$out/CMakeCache.txt" "$out/CMakeFiles"
fi
# POJEDYNEK_WERROR=ON (make test-web) makes the warnings errors, as in the developers' builds.
emcmake cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release \
  -DPOJEDYNEK_WERROR="${POJEDYNEK_WERROR:-OFF}" >/dev/null
cmake --build "$out" -j "${JOBS:-$(nproc)}"
echo "web version in $out/site: index.html pojedynek.js pojedynek.wasm pojedynek.data"
