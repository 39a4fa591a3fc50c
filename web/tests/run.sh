#!/usr/bin/env bash
# Runs the browser tests of the web version: installs the tests' npm packages (puppeteer-core
# drives Debian's Chromium and Firefox ESR; no browser is downloaded) and runs them with node's
# test runner: the node-only tests, then every browser test in each engine, the two engines'
# files side by side (each file's tests one after another).
# Environment: POJEDYNEK_WEB_DIR, the page's folder (default build-web/site), POJEDYNEK_HEADLESS
# (default build/pojedynek-headless), CHROMIUM (default chromium on PATH), FIREFOX (default
# firefox-esr on PATH), POJEDYNEK_ENGINES (the engines to test, default chromium,firefox).
set -euo pipefail
for name in POJEDYNEK_WEB_DIR POJEDYNEK_HEADLESS; do
  if [ -n "${!name:-}" ]; then export "$name=$(realpath -m "${!name}")"; fi
done
cd "$(dirname "$0")"
files=()
IFS=, read -r -a engines <<<"${POJEDYNEK_ENGINES:-chromium,firefox}"
for engine in "${engines[@]}"; do
  if [ ! -f "browser.$engine.test.mjs" ]; then
    echo "run.sh: POJEDYNEK_ENGINES: no engine '$engine' (chromium, firefox)" >&2
    exit 2
  fi
  files+=("browser.$engine.test.mjs")
done
if [ ! -d node_modules/puppeteer-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefer-offline --no-audit --no-fund
fi
status=0
node --test --test-concurrency=1 keys.test.mjs serve.test.mjs || status=$?
node --test --test-concurrency="${#files[@]}" "${files[@]}" || status=$?
exit "$status"
