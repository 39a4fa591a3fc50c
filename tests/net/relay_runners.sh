#!/usr/bin/env bash
# Shows: two headless runners play one duel through the relay, meeting by the room's code: the
# left one opens a room, the right one enters it with the code the left one said, and a third
# runner, coming when the duel is well under way, watches it. All three frame logs are the same
# picture for picture (the watcher runs its PC from power-on on the inputs the relay kept), and
# each seat's recording plays again alone to that frame log. A fourth, entering the room as a
# player then, is told that it is full and how to watch it.
#   relay_runners.sh HEADLESS DATA_DIR NODE RELAY_MAIN PYTHON
# The seats run far faster than real time: their whole duel takes a fraction of a second. So
# that the watcher comes while it is under way whatever the machine's load, the right seat
# reaches the relay through proxy.py, which holds the duel at picture $pause_at (about 9.5 s of
# the clock, between the seats' keys) until the watcher has entered and been told the duel has
# started; the seats wait there for each other, as over a network that stalls for a moment.
set -uo pipefail
headless=$1 data=$2 node=$3 relay=$4 python=$5
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/lib.sh
source "$here/../support/lib.sh"
until_ms=90000
pause_at=110
code="" proxy_port=""  # read from what the programs say

start_relay "$node" "$relay" || exit 1
declare -A pid_of=()
spawn "$headless" --data "$data" --host --relay "$relay_at" --keys "$here/left_seat.keys" \
  --until $until_ms --frame-log "$work/left.frames" --record "$work/left.rec" \
  > /dev/null 2> "$work/left.err"
pid_of[left]=$!
wait_value code "$work/left.err" 's/.*room \([A-Z]\{7\}\):.*/\1/p' || exit 1
spawn "$python" "$here/proxy.py" --to "${relay_at##*:}" --fault pause --at-picture $pause_at \
  > "$work/proxy.out" 2> "$work/proxy.err"
proxy_pid=$!
wait_value proxy_port "$work/proxy.out" 's/^proxy listening on port \([0-9]*\)$/\1/p' || exit 1
spawn "$headless" --data "$data" --join "$code" --relay "127.0.0.1:$proxy_port" \
  --keys "$here/right_seat.keys" --until $until_ms --frame-log "$work/right.frames" \
  --record "$work/right.rec" > /dev/null 2> "$work/right.err"
pid_of[right]=$!
# The duel held under way: the watcher enters, then the duel goes on.
wait_for "$work/proxy.err" "fault pause at picture" || { cat "$work/left.err" "$work/right.err"; exit 1; }
spawn "$headless" --data "$data" --watch "$code" --relay "$relay_at" --until $until_ms \
  --frame-log "$work/watcher.frames" > /dev/null 2> "$work/watcher.err"
pid_of[watcher]=$!
wait_for "$work/watcher.err" "watching: the duel has started" || exit 1
# A third player is told the room is full, and how to watch it.
"$headless" --data "$data" --join "$code" --relay "$relay_at" > /dev/null 2> "$work/third.err"
third=$?
kill -USR1 "$proxy_pid"

fail=0
if [ $third -ne 69 ] || ! grep -q "^pojedynek-headless: the relay refused: room $code: .*; the room is full: --watch $code with the same --relay watches its duel$" "$work/third.err"; then
  echo "a third player in a room whose duel runs: exit status $third, expected 69 and its line:"; cat "$work/third.err"; fail=1
fi
for side in left right watcher; do
  wait_exit "${pid_of[$side]}" 60
  status=$?
  [ $status -eq 124 ] || { echo "$side: exit status $status, expected 124 (--until)"; fail=1; }
done
wait_exit "$proxy_pid" 10 || { echo "the proxy: exit status $?"; fail=1; }
if [ $fail -ne 0 ]; then
  for side in left right watcher proxy; do echo "$side:"; cat "$work/$side.err"; done
  exit 1
fi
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
echo "$(grep -c . "$work/watcher.frames") pictures alike in all three; room $code;" \
  "the watcher came at picture $(sed -n 's/.*fault pause at picture \([0-9]*\)$/\1/p' "$work/proxy.err")"
grep -h 'connected\|watching' "$work/left.err" "$work/right.err" "$work/watcher.err"
exit $fail
