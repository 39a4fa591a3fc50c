#!/usr/bin/env bash
# Shows: two headless runners play one duel through the relay, meeting by the room's code: the
# left one opens a room, the right one enters it with the code the left one said, and a third
# runner, coming when the duel is well under way, watches it. All three frame logs are the same
# picture for picture (the watcher runs its PC from power-on on the inputs the relay kept), and
# each seat's recording plays again alone to that frame log.
#   relay_runners.sh HEADLESS DATA_DIR NODE RELAY_MAIN
set -uo pipefail
headless=$1 data=$2 node=$3 relay=$4
work=$(mktemp -d)
pids=()
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
until_ms=90000

# Waits for a line matching the sed expression in a file, and prints what it picks out.
wait_for() {
  local file=$1 expression=$2 found=""
  for _ in $(seq 1 200); do
    found=$(sed -n "$expression" "$file" | head -1)
    [ -n "$found" ] && break
    sleep 0.05
  done
  echo "$found"
}

"$node" "$relay" --listen 127.0.0.1:0 > "$work/relay.out" 2> "$work/relay.err" &
pids+=($!)
relay_at=$(wait_for "$work/relay.out" 's/.*listening on \(127\.0\.0\.1:[0-9]*\).*/\1/p')
[ -n "$relay_at" ] || { echo "the relay said no port:"; cat "$work/relay.out" "$work/relay.err"; exit 1; }

# The seats' keys of the direct duel's test.
here=$(dirname "$0")
cp "$here/left_seat.keys" "$work/left.keys"
cp "$here/right_seat.keys" "$work/right.keys"

"$headless" --data "$data" --host --relay "$relay_at" --keys "$work/left.keys" --until $until_ms \
  --frame-log "$work/left.frames" --record "$work/left.rec" > /dev/null 2> "$work/left.err" &
pids+=($!)
code=$(wait_for "$work/left.err" 's/.*room \([A-Z]\{6\}\):.*/\1/p')
[ -n "$code" ] || { echo "the opening runner said no room:"; cat "$work/left.err"; exit 1; }
"$headless" --data "$data" --join "$code" --relay "$relay_at" --keys "$work/right.keys" \
  --until $until_ms --frame-log "$work/right.frames" --record "$work/right.rec" \
  > /dev/null 2> "$work/right.err" &
pids+=($!)
# The watcher comes when the duel is under way (a run of this length takes about a second).
connected=$(wait_for "$work/right.err" 's/.*\(connected\).*/\1/p')
[ -n "$connected" ] || { echo "the joining runner did not connect:"; cat "$work/right.err"; exit 1; }
sleep 0.2
"$headless" --data "$data" --watch "$code" --relay "$relay_at" --until $until_ms \
  --frame-log "$work/watcher.frames" > /dev/null 2> "$work/watcher.err" &
pids+=($!)
fail=0
names=(left right watcher)
for i in 1 2 3; do
  wait "${pids[$i]}"
  status=$?
  [ $status -eq 124 ] || { echo "${names[$((i - 1))]}: exit status $status, expected 124 (--until)"; fail=1; }
done
pids=("${pids[0]}")
if [ $fail -ne 0 ]; then
  for side in "${names[@]}"; do echo "$side:"; cat "$work/$side.err"; done
  exit 1
fi
watched_from=$(grep -c . "$work/watcher.frames")
for side in right watcher; do
  if ! cmp -s "$work/left.frames" "$work/$side.frames"; then
    echo "the left machine's and the $side's frame logs differ:"
    diff "$work/left.frames" "$work/$side.frames" | head -10
    fail=1
  fi
done
for side in left right; do
  "$headless" --data "$data" --keys "$work/$side.rec" --until $until_ms \
    --frame-log "$work/$side.replay" > /dev/null 2>&1
  if ! cmp -s "$work/$side.frames" "$work/$side.replay"; then
    echo "the $side machine's recording replays to other pictures:"
    diff "$work/$side.frames" "$work/$side.replay" | head -10
    fail=1
  fi
done
echo "$watched_from pictures alike in all three; room $code"
grep -h 'connected\|watching' "$work/left.err" "$work/right.err" "$work/watcher.err"
exit $fail
