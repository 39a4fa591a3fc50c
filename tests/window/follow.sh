#!/usr/bin/env bash
# Shows: a window in a duel over the network follows a line that gets slower. The window opens
# the game (--host 0) and the headless runner joins it through tests/net/proxy.py, which passes
# the frames at once until the duel is on and then takes 200 ms each way. Both machines come to
# one larger delay, and the window says it over its picture, in Polish, with the delay the
# joiner says; the window's pictures stay the joiner's.
#   follow.sh POJEDYNEK HEADLESS DATA_DIR PYTHON
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" 232 "$@"
game=$1 headless=$(realpath "$2") data=$3 python=$4
until_ms=16000

spawn "$game" --data "$data" --window 640x480 --log --host 0 --no-farewell \
  --frame-log "$work/window.frames" > /dev/null 2> "$work/window.err"
window_pid=$!
port=""
wait_value port "$work/window.err" 's/.*waiting for the other player on port \([0-9]*\).*/\1/p' ||
  exit 1
spawn "$python" "$here/../net/proxy.py" --to "$port" --fault slower:200 --at-picture 60 \
  > "$work/proxy.out" 2> "$work/proxy.err"
proxy_port=""
wait_value proxy_port "$work/proxy.out" 's/^proxy listening on port \([0-9]*\)$/\1/p' || exit 1
spawn "$headless" --data "$data" --join "127.0.0.1:$proxy_port" --until $until_ms \
  --frame-log "$work/joiner.frames" > /dev/null 2> "$work/joiner.err"
joiner_pid=$!
fail=0
# Half of a round trip of 400 ms and the margin is 250 ms; a round trip measured a little short
# (a look at the link is only known to within half its time) may give 240 ms. Both machines'
# last delay is the same; the banner said one of the window's.
if wait_for "$work/window.err" "banner: siec: opoznienie teraz" 30; then
  wait_exit "$joiner_pid" 40
  said=$(sed -n 's/.*banner: siec: opoznienie teraz \([0-9]*\) ms (polaczenie [0-9]* ms tam i z powrotem)$/\1/p' \
    "$work/window.err" | tail -1)
  window_followed=$(sed -n 's/^pojedynek: the input delay is now \([0-9]*\) ms.*/\1/p' "$work/window.err")
  followed=$(sed -n 's/.*the input delay is now \([0-9]*\) ms.*/\1/p' "$work/joiner.err" | tail -1)
  if [ -z "$followed" ] || [ "$(tail -1 <<< "$window_followed")" != "$followed" ] ||
     [ "$followed" -lt 240 ] || ! grep -qx "$said" <<< "$window_followed"; then
    echo "the window followed $(echo "${window_followed:-nothing}" | tr '\n' ' ')and said ${said:-none} ms;" \
      "the joiner followed ${followed:-none} ms"
    fail=1
  fi
else
  echo "the window never said a new delay"
  fail=1
fi
# The joiner stopped at --until; the window, which plays on alone from there, comes to as many
# pictures a moment later.
joined=$(wc -l < "$work/joiner.frames")
wait_lines "$work/window.frames" "$joined"
kill -TERM "$window_pid" 2> /dev/null
wait_exit "$window_pid" 10
if [ "$joined" -lt 100 ] || ! cmp -s "$work/joiner.frames" <(head -n "$joined" "$work/window.frames"); then
  echo "the window's pictures are not the joiner's ($joined pictures):"
  diff "$work/joiner.frames" <(head -n "$joined" "$work/window.frames") | head -6
  fail=1
fi
if [ $fail -ne 0 ]; then
  echo "window:"; grep -v "^window: " "$work/window.err" | tail -20
  echo "joiner:"; cat "$work/joiner.err"
  echo "proxy:"; cat "$work/proxy.err"
  exit 1
fi
echo "the window and the joiner followed the slower line to $said ms"
