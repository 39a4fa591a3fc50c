#!/usr/bin/env bash
# Soak: computer against computer through the options screen for a virtual hour or more
# (many duels in a row, each ended with F11 and F12 after a death and the next started with
# Enter), while the resident memory and the open file descriptors of the process are sampled.
# They must not grow from the first duels to the end.
#
#   bench/soak.sh [HEADLESS] [VIRTUAL_MINUTES]     (defaults: build/pojedynek-headless, 60)
#
# Both fighters are set to attack 100, defence 0, approach 100: such a duel always ends with a
# death within 180 frames (about 20 s; see duelsim tournament --settings 100/0/100), so each
# duel is left after 25 s.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
headless=${1:-$here/build/pojedynek-headless}
minutes=${2:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

t=1100
keys=$work/soak.keys
at() { echo "$t $1 $2" >> "$keys"; }
tap() { at down "$1"; t=$((t + ${2:-60})); at up "$1"; t=$((t + 100)); }
hold() { at down "$1"; t=$((t + $2)); at up "$1"; t=$((t + 100)); }

: > "$keys"
at down Esc; t=4400; at up Esc; t=4600
# Player 1 (computer): approach, defence, attack. PageUp or PageDown held for 2 s moves a
# slider all the way (one step per frame).
tap Up; tap Up; hold PageUp 2000        # row 6, approach 100
tap Up; hold PageDown 2000              # row 5, defence 0
tap Up; hold PageUp 2000                # row 4, attack 100
# Player 2: to "Kontrola", Enter makes it a computer, then the same three sliders.
tap Right; tap Up; tap Up; tap Up       # column 2 lands on row 8, then 3, 2, 1
tap Enter
tap Down; tap Down; tap Down; hold PageUp 2000   # row 4, attack 100
tap Down; hold PageDown 2000                     # row 5, defence 0
tap Down; hold PageUp 2000                       # row 6, approach 100
tap Down; tap Down; tap Left                     # row 8, column 1: "Rozpocznij"

end_ms=$((minutes * 60000))
duels=0
while [ $t -lt $end_ms ]; do
  tap Enter 100                          # start a duel
  t=$((t + 25000))                       # a death comes within 20 s
  at down F11; at down F12; t=$((t + 300)); at up F11; at up F12; t=$((t + 700))
  duels=$((duels + 1))
done
tap Right; tap Enter                     # "Wyjscie"
last_key_ms=$t
[ -n "${SOAK_KEEP_KEYS:-}" ] && cp "$keys" "$SOAK_KEEP_KEYS"

sample() {  # VmRSS VmHWM (KB) and descriptors of process $1
  local rss hwm fds
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null) || return 1
  hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$1/status" 2>/dev/null) || return 1
  fds=$(find "/proc/$1/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l) || return 1
  [ -n "$rss" ] && echo "$rss $hwm $fds"
}

start_s=$(date +%s.%N)
"$headless" --data "$here/data" --keys "$keys" --until $((last_key_ms + 60000)) --report \
  --frame-log "$work/frames" > "$work/out" 2> "$work/err" &
pid=$!
samples=$work/samples
: > "$samples"
while kill -0 $pid 2>/dev/null; do
  s=$(sample $pid) && echo "$(date +%s.%N) $s" >> "$samples"
  sleep 0.05
done
set +e
wait $pid
status=$?
set -e
end_s=$(date +%s.%N)

frames=$(wc -l < "$work/frames")
n=$(wc -l < "$samples")
echo "virtual time ${minutes} min, ${duels} duels of about $((25000 / 110)) frames each (~$((duels * 25000 / 110)) duel frames), ${frames} pictures shown, real time $(echo "$end_s - $start_s" | bc) s"
echo "exit status $status; $(grep '^run report' "$work/err" || echo 'no report')"
if [ "$n" -lt 4 ]; then
  echo "too few samples ($n): the run was too short to measure"; exit 1
fi
# The first sample is the process start; "early" is the first sample after a tenth of the run,
# when the game is in its duels.
first=$(head -n 1 "$samples")
early=$(sed -n "$((n / 10 + 1))p" "$samples")
last=$(tail -n 1 "$samples")
row() {  # LABEL SAMPLE: the sample's three figures under the heading
  local rss hwm fds
  read -r _ rss hwm fds <<< "$2"
  printf '%-8s %10s %10s %5s\n' "$1" "$rss" "$hwm" "$fds"
}
printf '%-8s %10s %10s %5s\n' "" "VmRSS KB" "VmHWM KB" "fds"
row start "$first"
row early "$early"
row end "$last"
read -r _ early_rss _ early_fds <<< "$early"
read -r _ last_rss _ last_fds <<< "$last"
fail=0
[ "$status" = 0 ] || { echo "the game did not end in order"; fail=1; }
grep -qF 'heap blocks 0, xms blocks 0, files open 0' "$work/err" || { echo "blocks left"; fail=1; }
# A few hundred KB of allocator slack are not growth; a leak of one picture, frame or file
# per duel over 140 duels would be megabytes.
if [ $((last_rss - early_rss)) -gt 512 ]; then echo "resident memory grew"; fail=1; fi
if [ "$last_fds" -gt "$early_fds" ]; then echo "file descriptors grew"; fail=1; fi
exit $fail
