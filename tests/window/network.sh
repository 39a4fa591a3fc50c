#!/usr/bin/env bash
# Shows: the window plays a duel over the network against the headless runner on 127.0.0.1.
# The window opens the game (--host 0, a port the system picks: the left player) and is played
# with the desktop's keys; the headless runner joins it with the right player's key script and
# ends at --until, telling the window, which plays on alone until it is closed. The two frame
# logs agree on every picture both have; the window's recording holds the other machine's keys
# too (the right player's Caps Lock, sent as Ctrl, which no key of the window gives) and, played
# by the headless runner alone, gives the window's frame log again. The key legend (F1) leaves
# the duel going on: the pictures go on coming under it. Until the duel starts the window shows
# on a text screen of its own what the connection does, the lines that standard error has, as
# the PC's console would show them (window_probe console); closing the window, Esc or SIGTERM
# gives the wait up (exit status 0, no file made). A join that finds nobody shows its line there
# until a key (the title says so), then ends with exit status 69, at once with --no-farewell;
# bad duel arguments end with 2 before any window.
#   network.sh POJEDYNEK HEADLESS DATA_DIR WINDOW_PROBE
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" 230 "$@"
game=$1 headless=$(realpath "$2") data=$3 probe=$4
compare="$here/compare_picture.py"
if [ "$(find "$data" -maxdepth 1 \( -name '*.dat' -o -name '*.fnt' \) 2> /dev/null | wc -l)" -lt 12 ]; then
  echo "skipped: the data files are not in $data"
  exit 77
fi
fail=0
left=113 f1=67 right=114 escape=Escape enter=Return  # X key codes and names
until_ms=25000

# The right player steps to and fro and strikes once the duel has begun (the window starts it
# at about 6 s of the clock).
for ((t = 8000; t < 24000; t += 1000)); do
  echo "$t down Left"; echo "$((t + 400)) up Left"
  echo "$((t + 500)) down Right"; echo "$((t + 800)) up Right"
  echo "$((t + 850)) down CapsLock"; echo "$((t + 950)) up CapsLock"
done > "$work/right.keys"

spawn "$game" --data "$data" --window 640x480 --log --host 0 --frame-log "$work/window.frames" \
  --record "$work/window.rec" > "$work/window.out" 2> "$work/window.err"
window_pid=$!
port=""
wait_value port "$work/window.err" 's/.*waiting for the other player on port \([0-9]*\).*/\1/p' ||
  exit 1
window=$(python3 "$xwin" find Pojedynek 10) || { echo "no window"; cat "$work/window.err"; exit 1; }
# shows_status WINDOW NAME: the window shows the Polish lines it says it shows so far (--log:
# "window: status: ROW"), as the PC's console draws them (the cursor's blink left aside); its
# screenshot is kept as NAME.ppm.
shows_status() {
  within 10 status_drawn "$1" "$2" && return 0
  echo "the window does not show the status screen of $2:"; cat "$work/$2.compare"
  return 1
}
# shellcheck disable=SC2317  # run by within
status_drawn() {
  local lines=() cursor
  mapfile -t lines < <(sed -n 's/^window: status: //p' "$work/$2.err")
  cursor=$("$probe" console "$work/$2.want.png" "${lines[@]}" | sed -n 's/^cursor //p')
  shows_picture "$1" "$work/$2" "0,$((cursor * 16)),9,16"
}
# says_status NAME TEXT: a row of the window's text screen starts with TEXT (as --log gives it).
says_status() {
  grep -q "^window: status: " "$work/$1.err" &&
    sed -n 's/^window: status: //p' "$work/$1.err" | grep -q "^$2" && return 0
  echo "the window's text screen of $1 has no row '$2':"; grep "^window: status: " "$work/$1.err"
  return 1
}
# shows_picture WINDOW NAME IGNORE: the window's screenshot (NAME.ppm) is NAME.want.png, the
# rectangle IGNORE (x,y,w,h) left aside.
# shellcheck disable=SC2317  # run by within
shows_picture() {
  python3 "$xwin" shot "$1" "$2.ppm" &&
    python3 "$compare" "$2.ppm" "$2.want.png" --ignore "$3" > "$2.compare"
}
shows_status "$window" window || fail=1
says_status window "Czekam na drugiego gracza na porcie $port (podaj mu adres" || fail=1
title=$(python3 "$xwin" title "$window")
[ "$title" = "Pojedynek - czekam na drugiego gracza" ] || { echo "the title while waiting is '$title'"; fail=1; }
spawn --in "$data" "$headless" --join "127.0.0.1:$port" --keys "$work/right.keys" \
  --until $until_ms --frame-log "$work/headless.frames" --record "$work/headless.rec" \
  > /dev/null 2> "$work/headless.err"
headless_pid=$!
# Keys only once the duel has started: an Esc before would give the wait up.
wait_for "$work/window.err" "connected: the left player" || exit 1
# The intro skipped with Esc held (let go before the options screen, which Esc would leave),
# the duel started, steps to and fro.
xdotool windowfocus --sync "$window" keydown "$escape"
sleep 3.4
xdotool keyup "$escape"
sleep 1.3
xdotool keydown "$enter"; sleep 0.1; xdotool keyup "$enter"
sleep 1.5
for _ in 1 2 3 4 5; do
  xdotool keydown "$right"; sleep 0.6; xdotool keyup "$right"
  xdotool keydown "$left"; sleep 0.6; xdotool keyup "$left"
done
# The legend up while the right player steps: the clock goes on, and so do the pictures.
xdotool key "$f1"
wait_for "$work/window.err" "legend shown" || fail=1
before=$(wc -l < "$work/window.frames")
wait_lines "$work/window.frames" $((before + 5)) 10 ||
  { echo "the duel stood still under the legend ($before pictures)"; fail=1; }
xdotool key "$f1"
wait_for "$work/window.err" "legend put away" || fail=1
wait_exit "$headless_pid" 30
status=$?
[ $status -eq 124 ] || { echo "headless runner: exit status $status, expected 124 (--until)"; fail=1; }
# The window plays on alone: pictures past the last one of the other machine.
wait_lines "$work/window.frames" $(($(wc -l < "$work/headless.frames") + 1)) 10 ||
  { echo "the window did not play on after the other machine's end"; fail=1; }
# Over the picture, in the game's language: who this player was on the options screen, and why
# the duel ended (the runner stopped short of the game's end).
grep -q "banner: Gra przez siec: grasz LEWYM wojownikiem (Gracz 1)." "$work/window.err" ||
  { echo "the window's banner did not say who is who on the options screen"; fail=1; }
wait_for "$work/window.err" "banner: Drugi gracz przerwal gre przed jej koncem." ||
  { echo "the window's banner did not say why the duel ended"; fail=1; }
python3 "$xwin" close "$window"
wait_exit "$window_pid" 10
status=$?
[ $status -eq 0 ] || { echo "window: exit status $status, expected 0"; fail=1; }
grep -q "connected: the left player" "$work/window.err" || { echo "the window said no connection"; fail=1; }

# The pictures both machines showed are the same: the shorter log is the longer one's start.
window_lines=$(wc -l < "$work/window.frames")
headless_lines=$(wc -l < "$work/headless.frames")
shorter=$((window_lines < headless_lines ? window_lines : headless_lines))
[ "$shorter" -ge 200 ] || { echo "too few pictures: window $window_lines, headless $headless_lines"; fail=1; }
if ! cmp -s <(head -n "$shorter" "$work/window.frames") <(head -n "$shorter" "$work/headless.frames"); then
  echo "the two machines' pictures differ:"
  diff <(head -n "$shorter" "$work/window.frames") <(head -n "$shorter" "$work/headless.frames") | head -8
  fail=1
fi

# The window's recording has both seats' inputs.
grep -q " down Ctrl$" "$work/window.rec" || { echo "the window's recording has no key of the right player"; fail=1; }
grep -q " down D$" "$work/window.rec" || { echo "the window's recording has no step of the left player"; fail=1; }
tail -1 "$work/window.rec" | grep -q " close$" || { echo "the window's recording does not end with the close"; fail=1; }
# And it plays again to the window's pictures.
(cd "$data" && "$headless" --keys "$work/window.rec" --frame-log "$work/replay.frames") \
  > "$work/replay.out" 2> "$work/replay.err"
status=$?
[ $status -eq 0 ] || { echo "headless replay: exit status $status"; cat "$work/replay.err"; fail=1; }
if ! cmp -s "$work/window.frames" "$work/replay.frames"; then
  echo "the window's recording replays to other pictures:"
  diff "$work/window.frames" "$work/replay.frames" | head -8
  fail=1
fi

# Nobody to join (a port just freed): the window shows its line until a key, then 69.
free_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
spawn "$game" --data "$data" --window 640x480 --log --join "127.0.0.1:$free_port" \
  --record "$work/none.rec" > "$work/join.out" 2> "$work/join.err"
joiner=$!
window=$(python3 "$xwin" find Pojedynek 10) || { echo "no window for the join"; cat "$work/join.err"; exit 1; }
wait_for "$work/join.err" "cannot reach" || fail=1
shows_status "$window" join || fail=1
says_status join "Lacze sie z 127.0.0.1:$free_port" || fail=1
says_status join "Gra przez siec sie nie zaczela: nikt tam nie czeka na gre" || fail=1
title=$(python3 "$xwin" title "$window")
[ "$title" = "Pojedynek - nacisnij klawisz, aby zamknac" ] || { echo "the failed join's title is '$title'"; fail=1; }
sleep 0.5  # a while after its line, the window still there
kill -0 "$joiner" 2> /dev/null || { echo "the failed join did not wait for a key"; fail=1; }
xdotool windowfocus --sync "$window" key space
wait_exit "$joiner" 5
status=$?
if [ $status -ne 69 ] || [ "$(grep -c "^pojedynek: " "$work/join.err")" -ne 2 ] ||
   ! grep -q "^pojedynek: joining 127.0.0.1:$free_port$" "$work/join.err" ||
   ! grep "^pojedynek: " "$work/join.err" | tail -1 | grep -q "^pojedynek: --join: cannot reach '127.0.0.1:$free_port': "; then
  echo "a join that finds nobody: exit status $status, expected 69 and its lines:"; cat "$work/join.err"; fail=1
fi
[ -e "$work/none.rec" ] && { echo "a join that finds nobody made its recording"; fail=1; }
# With --no-farewell, at once.
spawn "$game" --data "$data" --window 640x480 --join "127.0.0.1:$free_port" --no-farewell \
  > /dev/null 2> "$work/join.err"
wait_exit $! 10
status=$?
[ $status -eq 69 ] || { echo "--no-farewell: a join that finds nobody: exit status $status, expected 69"; cat "$work/join.err"; fail=1; }

# The wait for a player given up: the window closed, Esc, SIGTERM; exit status 0, no file.
for how in close escape sigterm; do
  spawn "$game" --data "$data" --window 640x480 --host 0 --record "$work/none.rec" \
    > /dev/null 2> "$work/$how.err"
  waiter=$!
  wait_for "$work/$how.err" "waiting for the other player" || fail=1
  window=$(python3 "$xwin" find Pojedynek 10) || { echo "$how: no window"; fail=1; continue; }
  case $how in
    close) python3 "$xwin" close "$window" ;;
    escape) xdotool windowfocus --sync "$window" key "$escape" ;;
    sigterm) kill -TERM "$waiter" ;;
  esac
  wait_exit "$waiter" 5
  status=$?
  if [ $status -ne 0 ] || ! tail -1 "$work/$how.err" | grep -q "^pojedynek: the game was closed before the other player joined$"; then
    echo "the wait given up ($how): exit status $status, expected 0 and its line:"; cat "$work/$how.err"; fail=1
  fi
  [ -e "$work/none.rec" ] && { echo "the wait given up ($how) made its recording"; fail=1; }
done

# The duel's arguments as the headless runner reads them, and no replay in a duel: refused with
# their line, exit status 2, before anything is made.
for args in "--host 0 --join 127.0.0.1" "--join 127.0.0.1 --delay 50" "--host 70000" \
  "--host 0 --replay $work/window.rec"; do
  # shellcheck disable=SC2086  # the words of the arguments
  "$game" --data "$data" $args > "$work/out" 2> "$work/err"
  status=$?
  if [ $status -ne 2 ] || [ "$(wc -l < "$work/err")" -ne 1 ] || grep -q "waiting" "$work/err"; then
    echo "pojedynek $args: exit status $status, expected 2 and one line:"; cat "$work/err"; fail=1
  fi
done

if [ $fail -ne 0 ]; then
  echo "window:"; cat "$work/window.err"; echo "headless:"; cat "$work/headless.err"
  echo "the window's recording:"; head -20 "$work/window.rec"
fi
echo "$shorter pictures alike (window $window_lines, headless $headless_lines)"
exit $fail
