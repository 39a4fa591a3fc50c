#!/usr/bin/env bash
# Shows: a storm of desktop key events, as fast as xdotool can send them, through the real
# window: the game's keys of the options screen and of the duel, taps and overlapping holds.
# The program keeps running and answers afterwards (a key pressed after the storm reaches
# KeyDown and goes again, the window closes in order), its resident memory stays where it was
# after a first short storm, and once every key is up no entry of KeyDown is left set (entry 0
# may be, the overrun code's own, see docs/quirks.md).
#   key_storm.sh WINDOW_PROBE
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" 195 "$@"
probe=$1

spawn "$probe" keys --window 640x480 > "$work/log" 2> "$work/err"
probe_pid=$!
# Generous waits throughout: a loaded machine may be slow to start a program or draw a window.
wait_for "$work/log" ready 30
window=$(python3 "$xwin" find "window probe" 30)
xdotool windowfocus --sync "$window"
sleep 0.2  # SDL says nothing when it has the focus: a moment for its focus event to arrive

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$probe_pid/status"; }
# X key codes (evdev + 8), for xdotool adds modifiers to some key names: the arrows, Enter,
# Space, Page Up and Down, F11, F12, Escape, W, A, D and both Ctrl keys.
taps=(111 116 113 114 36 65 112 117 95 96 9 25 38 40 37 105)
holds=(37 25 38 40 111 113 114 105 65 112)
# storm SECONDS: two senders side by side until the time is up, each finishing its round, so
# that every key it pressed is up again: one taps every key, the other presses a handful at
# once and releases them together.
storm() {
  local end=$(($(date +%s%N) + $1 * 1000000000))
  ( while [ "$(date +%s%N)" -lt $end ]; do
      xdotool key --delay 0 "${taps[@]}" "${taps[@]}" "${taps[@]}"
    done ) &
  local tapper=$!
  ( while [ "$(date +%s%N)" -lt $end ]; do
      xdotool keydown --delay 0 "${holds[@]}" keyup --delay 0 "${holds[@]}" \
        keydown --delay 0 "${holds[@]}" keyup --delay 0 "${holds[@]}"
    done ) &
  local holder=$!
  wait "$tapper" "$holder"
}
# settle: until the log has stopped growing for a second (the PC's keyboard sends one byte a
# millisecond; a loaded machine may still be working through the desktop's events).
settle() {
  local lines=-1 now quiet=0 i
  for ((i = 0; i < 300 && quiet < 10; ++i)); do
    now=$(wc -l < "$work/log")
    if [ "$now" -eq "$lines" ]; then quiet=$((quiet + 1)); else quiet=0 lines=$now; fi
    sleep 0.1
  done
}

storm 1                      # the first storm: whatever the program keeps for itself is there
settle
rss_first=$(rss)
before=$(grep -c '^byte' "$work/log")
storm 4
xdotool keyup "${taps[@]}"   # nothing is left down on the desktop's side
settle
rss_after=$(rss)
stormed=$(($(grep -c '^byte' "$work/log") - before))
overruns=$(grep -c '^byte 00$' "$work/log" || true)

alive=1
kill -0 "$probe_pid" 2> /dev/null || alive=0
# Q, not one of the storm's keys, held for a moment.
xdotool keydown 24; sleep 0.15; xdotool keyup 24
# Its release reached the game, and the state of KeyDown after it.
# shellcheck disable=SC2317  # run by within
q_released() { grep -q '^byte 90$' "$work/log" && tail -1 "$work/log" | grep -q '^held'; }
within 30 q_released || { echo "Q's release did not reach the game:"; tail -5 "$work/log"; }
python3 "$xwin" close "$window"
wait_exit "$probe_pid" 30
status=$?

echo "storm: $stormed bytes reached the game after the first second, $overruns overrun codes;" \
     "VmRSS $rss_first KB after the first storm, $rss_after KB after the rest"
fail=0
[ $alive -eq 1 ] || { echo "the program ended during the storm"; fail=1; }
if [ $status -ne 0 ]; then echo "exit status $status, expected 0"; fail=1; fi
# Far fewer than the storm sends, far more than anyone types.
if [ "$stormed" -lt 500 ]; then echo "only $stormed bytes reached the game: no storm"; fail=1; fi
# A few hundred KB are the desktop's and the allocator's; a leak of anything a key event
# holds would be megabytes over the thousands of them.
if [ $((rss_after - rss_first)) -gt 1024 ]; then
  echo "resident memory grew from $rss_first KB to $rss_after KB"; fail=1
fi
# From Q's make code on: Q alone is held (beside the overrun entry), then nothing; the keyboard
# may have repeated Q's make code if the machine was slow to send its release.
awk '$0 == "byte 10" { seen++ } seen && !($0 == "byte 10" && seen > 1)' "$work/log" > "$work/after"
if ! printf '%s\n' "byte 10" "held 16" "byte 90" "held" "closed" |
       diff -u - <(sed -E 's/^held 0( |$)/held\1/; s/^held $/held/' "$work/after"); then
  echo "after the storm: a key stuck in KeyDown or Q did not come through (log above, + lines)"
  fail=1
fi
[ $fail -eq 0 ] || { echo "--- host log:"; tail -20 "$work/err"; }
exit $fail
