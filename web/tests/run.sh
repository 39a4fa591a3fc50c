#!/usr/bin/env bash
# Runs the browser tests of the web version: installs the test's npm packages (playwright-core
# drives Debian's Chromium; no browser is downloaded) and runs them with node's test runner.
# Environment: POJEDYNEK_WEB_DIR, the page's folder (default build-web/site), POJEDYNEK_HEADLESS
# (default build/pojedynek-headless), CHROMIUM (default chromium on PATH).
set -euo pipefail
for name in POJEDYNEK_WEB_DIR POJEDYNEK_HEADLESS; do
  if [ -n "${!name:-}" ]; then export "$name=$(realpath -m "${!name}")"; fi
done
cd "$(dirname "$0")"
if [ ! -d node_modules/playwright-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefer-offline --no-audit --no-fund
fi
exec node --test --test-concurrency=1 keys.test.mjs serve.test.mjs browser.test.mjs
