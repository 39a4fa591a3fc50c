#!/usr/bin/env bash
# Shows: two headless runners play one duel over the network on 127.0.0.1, each with its own
# seat's key script: the left one opens the game (a port the system picks), the right one
# joins it. Their frame logs are the same picture for picture; each one's recording, played
# by the headless runner alone, gives that frame log again; and the right machine's keys
# count (without them the pictures differ).
#   two_runners.sh HEADLESS DATA_DIR
set -uo pipefail
headless=$1 data=$2
work=$(mktemp -d)
pids=()
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
until_ms=26000

# Each seat's keys: left_seat.keys and right_seat.keys beside this script.
here=$(dirname "$0")
cp "$here/left_seat.keys" "$work/left.keys"
cp "$here/right_seat.keys" "$work/right.keys"

"$headless" --data "$data" --host 0 --keys "$work/left.keys" --until $until_ms \
  --frame-log "$work/left.frames" --record "$work/left.rec" > /dev/null 2> "$work/left.err" &
pids+=($!)
port=""
for _ in $(seq 1 200); do
  port=$(sed -n 's/.*waiting for the other player on port \([0-9]*\).*/\1/p' "$work/left.err")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "the opening runner said no port:"; cat "$work/left.err"; exit 1; }
"$headless" --data "$data" --join "127.0.0.1:$port" --keys "$work/right.keys" --until $until_ms \
  --frame-log "$work/right.frames" --record "$work/right.rec" > /dev/null 2> "$work/right.err" &
pids+=($!)
fail=0
for i in 0 1; do
  wait "${pids[$i]}"
  status=$?
  [ $status -eq 124 ] || { echo "runner $i: exit status $status, expected 124 (--until)"; fail=1; }
done
pids=()
if [ $fail -ne 0 ]; then
  echo "left:"; cat "$work/left.err"; echo "right:"; cat "$work/right.err"; exit 1
fi
if ! cmp -s "$work/left.frames" "$work/right.frames"; then
  echo "the two machines' frame logs differ:"
  diff "$work/left.frames" "$work/right.frames" | head -10
  fail=1
fi
for side in left right; do
  "$headless" --data "$data" --keys "$work/$side.rec" --until $until_ms \
    --frame-log "$work/$side.replay" > /dev/null 2>&1
  if ! cmp -s "$work/$side.frames" "$work/$side.replay"; then
    echo "the $side machine's recording replays to other pictures:"
    diff "$work/$side.frames" "$work/$side.replay" | head -10
    fail=1
  fi
done
# Without the right machine's keys the game is another.
"$headless" --data "$data" --keys "$work/left.keys" --until $until_ms \
  --frame-log "$work/alone.frames" > /dev/null 2>&1
if cmp -s "$work/left.frames" "$work/alone.frames"; then
  echo "the right machine's keys changed nothing"
  fail=1
fi
echo "$(wc -l < "$work/left.frames") pictures alike; left: $(grep -c . "$work/left.rec") recorded lines"
grep -h 'connected' "$work/left.err" "$work/right.err"
exit $fail
