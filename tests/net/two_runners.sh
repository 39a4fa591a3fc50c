#!/usr/bin/env bash
# Shows: two headless runners play one duel over the network on 127.0.0.1, each with its own
# seat's key script: the left one opens the game (a port the system picks), the right one
# joins it. Their frame logs are the same picture for picture; each one's recording, played
# by the headless runner alone, gives that frame log again; and the right machine's keys
# count (without them the pictures differ). A joiner stopped short of the game's end (its
# --until) stops an opener that has no --until of its own where it stopped, with a line, as
# --until would; it does not leave it running alone for ever. A join once the duel has begun,
# and a room's code given to --join without --relay, say so.
#   two_runners.sh HEADLESS DATA_DIR
set -uo pipefail
headless=$1 data=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/lib.sh
source "$here/../support/lib.sh"
until_ms=26000
port=""  # read from what the opening runner says

# Each seat's keys: left_seat.keys and right_seat.keys beside this script.
declare -A pid_of=()
spawn "$headless" --data "$data" --host 0 --keys "$here/left_seat.keys" --until $until_ms \
  --frame-log "$work/left.frames" --record "$work/left.rec" > /dev/null 2> "$work/left.err"
pid_of[left]=$!
wait_value port "$work/left.err" 's/.*waiting for the other player on port \([0-9]*\).*/\1/p' ||
  exit 1
spawn "$headless" --data "$data" --join "127.0.0.1:$port" --keys "$here/right_seat.keys" \
  --until $until_ms --frame-log "$work/right.frames" --record "$work/right.rec" \
  > /dev/null 2> "$work/right.err"
pid_of[right]=$!
fail=0
# A third player, once the duel has begun, is told so: the opening machine listens no more.
wait_for "$work/left.err" "connected: the left player" || fail=1
"$headless" --data "$data" --join "127.0.0.1:$port" > /dev/null 2> "$work/late.err"
status=$?
if [ $status -ne 69 ] || ! grep -q "^pojedynek-headless: --join: cannot reach '127.0.0.1:$port': .*(no game is open there, or it has begun with another player)$" "$work/late.err"; then
  echo "a join after the duel began: exit status $status, expected 69 and its line:"; cat "$work/late.err"; fail=1
fi
for side in left right; do
  wait_exit "${pid_of[$side]}" 60
  status=$?
  [ $status -eq 124 ] || { echo "$side: exit status $status, expected 124 (--until)"; fail=1; }
done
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
"$headless" --data "$data" --keys "$here/left_seat.keys" --until $until_ms \
  --frame-log "$work/alone.frames" > /dev/null 2>&1
if cmp -s "$work/left.frames" "$work/alone.frames"; then
  echo "the right machine's keys changed nothing"
  fail=1
fi

spawn "$headless" --data "$data" --host 0 --keys "$here/left_seat.keys" \
  > /dev/null 2> "$work/short-left.err"
pid_of[short]=$!
port=""
wait_value port "$work/short-left.err" 's/.*waiting for the other player on port \([0-9]*\).*/\1/p' ||
  exit 1
"$headless" --data "$data" --join "127.0.0.1:$port" --keys "$here/right_seat.keys" --until 12000 \
  > /dev/null 2> "$work/short-right.err"
wait_exit "${pid_of[short]}" 30
status=$?
if [ $status -ne 124 ] || ! grep -q "the other player's run stopped at 120[0-9][0-9]\.[0-9] ms, before the game ended" "$work/short-left.err" ||
   ! grep -q "^stopped at 120[0-9][0-9] ms$" "$work/short-left.err"; then
  echo "an opener without --until against a joiner stopped at 12000 ms: exit status $status"
  cat "$work/short-left.err"
  fail=1
fi
# A room's code given to --join without --relay: the line says to add --relay.
"$headless" --data "$data" --join katrewz > /dev/null 2> "$work/code.err"
status=$?
if [ $status -ne 69 ] || ! grep -q "^pojedynek-headless: --join: cannot reach 'katrewz': .*; katrewz looks like a room's code: add --relay HOST$" "$work/code.err"; then
  echo "--join CODE without --relay: exit status $status, expected 69 and its line:"; cat "$work/code.err"; fail=1
fi
echo "$(wc -l < "$work/left.frames") pictures alike; left: $(grep -c . "$work/left.rec") recorded lines"
grep -h 'connected' "$work/left.err" "$work/right.err"
exit $fail
