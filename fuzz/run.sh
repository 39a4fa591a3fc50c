#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 60).
#
#   fuzz/run.sh SECONDS
#
# The build folder is build-fuzz (FUZZ_BUILD overrides it). Each target keeps its corpus in
# the build folder and starts from the picture fixtures (and the released fonts, if any).
# A crash, a sanitizer report or a hang (over 10 s on one input) fails the run and leaves the
# input in build-fuzz/artifacts.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DPOJEDYNEK_FUZZ=ON -DPOJEDYNEK_SDL=OFF -DPOJEDYNEK_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target picture_fuzz palette_fuzz font_fuzz

seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds/picture" "$seeds/palette" "$seeds/font" "$build/artifacts"
cp "$root"/tests/fixtures/bmp/*.bmp "$seeds/picture/"
cp "$root"/tests/fixtures/bmp/*.bmp "$seeds/palette/"
head -c 4096 /dev/zero >"$seeds/font/empty.fnt"
head -c 4096 "$root/tests/fixtures/bmp/w81.bmp" >"$seeds/font/bytes.fnt"
for font in "$root"/data/*.fnt; do [[ -f $font ]] && cp "$font" "$seeds/font/"; done

status=0
for target in picture palette font; do
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  echo "== ${target}_fuzz for ${seconds} s"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$build/artifacts/${target}-" \
    "$corpus" "$seeds/$target" 2>"$build/${target}_fuzz.log" || status=1
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY)' \
    "$build/${target}_fuzz.log" || true
  if [[ $status -ne 0 ]]; then tail -40 "$build/${target}_fuzz.log"; fi
done
exit $status
