#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 60): the loaders of
# pictures, palettes and fonts, and the reader of the network duel's frames.
#
#   fuzz/run.sh SECONDS
#
# The build folder is build-fuzz (FUZZ_BUILD overrides it). Each target keeps its corpus in
# the build folder and starts from the picture fixtures (and the released fonts, if any), or,
# for the frames, from a few good ones.
# A crash, a sanitizer report or a hang (over 10 s on one input) fails the run and leaves the
# input in build-fuzz/artifacts.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DPOJEDYNEK_FUZZ=ON -DPOJEDYNEK_SDL=OFF -DPOJEDYNEK_BENCH=OFF -DPOJEDYNEK_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target picture_fuzz palette_fuzz font_fuzz \
  protocol_fuzz

seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds/picture" "$seeds/palette" "$seeds/font" "$seeds/protocol" "$build/artifacts"
cp "$root"/tests/fixtures/bmp/*.bmp "$seeds/picture/"
cp "$root"/tests/fixtures/bmp/*.bmp "$seeds/palette/"
head -c 4096 /dev/zero >"$seeds/font/empty.fnt"
head -c 4096 "$root/tests/fixtures/bmp/w81.bmp" >"$seeds/font/bytes.fnt"
for font in "$root"/data/*.fnt; do [[ -f $font ]] && cp "$font" "$seeds/font/"; done
# A Ping and a Start, an Input, a Horizon, a Check, a Bye, and a Hello with the build "v1".
printf '\x03\x00\x08\x01\x02\x03\x04\x05\x06\x07\x08\x05\x00\x04\x00\x03\xd0\x90' \
  >"$seeds/protocol/ping-start"
printf '\x06\x00\x0b\x00\x00\x00\x00\x00\x4c\x4b\x40\x00\x48\x01' >"$seeds/protocol/input"
printf '\x07\x00\x08\x00\x00\x00\x00\x00\x4c\x4b\x40' >"$seeds/protocol/horizon"
{
  printf '\x08\x00\x14\x00\x00\x00\x00\x00\x00\x00\x01'
  printf '\x00\x00\x00\x00\x00\x4c\x4b\x40\xde\xad\xbe\xef'
} >"$seeds/protocol/check"
printf '\x09\x00\x05\x01\x03end' >"$seeds/protocol/bye"
{
  printf '\x01\x00\x31PJDK\x00\x01\x00\x02v1'
  printf '\x00\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00\x06'
  printf '\x00\x07\x00\x08\x00\x09\x00\x0a\x00\x0b\x00\x0c'
  printf '\x00\x00\x10\x00\x01\x00\x00\x40\x00\x00\x20\x00\x06\x40\x00'
} >"$seeds/protocol/hello"

status=0
for target in picture palette font protocol; do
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
