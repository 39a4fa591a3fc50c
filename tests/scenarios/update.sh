#!/usr/bin/env bash
# Rewrites the expected standard output and frame logs of every scenario from a fresh run.
# Use it after a data file or a screen changed on purpose, then read the diff before committing.
# A scenario whose run has the wrong exit status, standard error or probe colours is not
# rewritten; the script then ends with exit status 1.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cmake -S "$top" -B "$top/build" >/dev/null
cmake --build "$top/build" -j "$(nproc)" --target pojedynek-headless
fail=0
for script in "$top"/tests/scenarios/*.keys; do
  bash "$top/tests/scenarios/run.sh" --update "$top/build/pojedynek-headless" "$script" \
    "$top/data" || fail=1
done
exit $fail
