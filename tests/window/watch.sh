#!/usr/bin/env bash
# Shows: the window watches a duel through the relay. Two headless runners meet in a room of the
# relay and play in lockstep, far faster than real time; the window enters the room as a watcher
# before the second player comes, follows the duel (unpaced while it is behind the seats, as a
# watcher who came late) and shows the seats' pictures, every one of them, in their order.
#   watch.sh POJEDYNEK HEADLESS DATA_DIR NODE RELAY_MAIN
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" 231 "$@"
game=$1 headless=$(realpath "$2") data=$3 node=$4 relay=$5
until_ms=30000

start_relay "$node" "$relay" || exit 1
spawn "$headless" --data "$data" --host --relay "$relay_at" --keys "$here/../net/left_seat.keys" \
  --until $until_ms --frame-log "$work/left.frames" > /dev/null 2> "$work/left.err"
left_pid=$!
code=""
wait_value code "$work/left.err" 's/.*room \([A-Z]\{7\}\):.*/\1/p' || exit 1
spawn --in "$data" "$game" --watch "$code" --relay "$relay_at" --frame-log "$work/watch.frames" \
  --no-farewell > /dev/null 2> "$work/watch.err"
watcher=$!
wait_for "$work/watch.err" "waiting for its duel to start" || exit 1
spawn "$headless" --data "$data" --join "$code" --relay "$relay_at" --keys "$here/../net/right_seat.keys" \
  --until $until_ms > /dev/null 2> "$work/right.err"
wait_exit "$left_pid" 20
wait_for "$work/watch.err" "watching: the duel has started" || exit 1
# The seats ended at --until; the window plays on alone after their last inputs, as a seat
# would: it has shown all their pictures once its log is as long.
seats=$(wc -l < "$work/left.frames")
wait_lines "$work/watch.frames" "$seats"
kill -TERM "$watcher"
wait_exit "$watcher" 10
if ! cmp -s "$work/left.frames" <(head -n "$seats" "$work/watch.frames"); then
  echo "the window's pictures as a watcher are not the seats':"
  diff "$work/left.frames" <(head -n "$seats" "$work/watch.frames") | head -10
  cat "$work/watch.err"
  exit 1
fi
echo "the window showed the seats' $seats pictures"
