#!/usr/bin/env bash
# Shows: desktop keys sent through the X server reach the game's KeyDown table as set-1 bytes,
# as the host's table says: extended keys behind E0h, the keypad and the grey arrows on one
# entry, Caps Lock held and released, Pause and Print Screen as their sequences, one byte a
# millisecond, a held key repeated by the PC's keyboard and not by the desktop, break codes for
# held keys when the focus goes, Alt+Enter kept from the game, F1 (the key legend) kept from it
# with the keys pressed over the legend and the Esc that puts it away, and closing the window
# ends the program with exit status 0.
#   keys.sh WINDOW_PROBE
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" 150 "$@"
probe=$1

spawn "$probe" keys --window 640x480 > "$work/log" 2> "$work/err"
probe_pid=$!
wait_for "$work/log" ready
window=$(python3 "$xwin" find "window probe")
xdotool windowfocus --sync "$window"
sleep 0.3  # SDL says nothing when it has the focus: a moment for its focus event to arrive

# X key codes (evdev + 8) rather than key names, for xdotool adds the modifier keys it thinks a
# key name needs (Num Lock before Keypad8, left Ctrl before right Ctrl). One-digit numbers
# would be the digit keys, so Escape goes by name.
declare -A x=([RightCtrl]=105 [LeftCtrl]=37 [Up]=111 [Keypad8]=80 [Return]=36 [KeypadEnter]=104
              [LeftAlt]=64 [CapsLock]=66 [D]=40 [Space]=65 [Pause]=127 [Print]=107 [F11]=95
              [F12]=96 [F1]=67 [Escape]=Escape)
# The host reads the desktop's events in batches; the pauses are wide so that a loaded machine
# still gives each press and each release a batch of its own.
tap() {  # press, hold, release, with a pause after each so that each lands in its own batch
  xdotool keydown "${x[$1]}"; sleep "${2:-0.3}"; xdotool keyup "${x[$1]}"; sleep 0.3
}

tap F1                               # the legend up: nothing of these reaches the game
tap Up
tap Escape                           # the legend away
tap F1
tap F1
tap RightCtrl
tap LeftCtrl
tap Up
tap Keypad8
tap Return
tap KeypadEnter
tap CapsLock 0.35                    # well inside the keyboard's 500 ms repeat delay
tap F11
tap Pause
tap Print
tap Space 1.6                        # the keyboard repeats it; the desktop's repeats are dropped
xdotool keydown "${x[LeftAlt]}"      # Alt+Enter twice: full screen on and off
tap Return
tap Return
xdotool keyup "${x[LeftAlt]}"
sleep 0.3
tap Escape
xdotool keydown "${x[D]}"            # held while the focus goes away
sleep 0.15                           # well inside the desktop's 0.66 s repeat delay
python3 "$xwin" unfocus
wait_for "$work/err" "focus lost"
sleep 0.3
xdotool keyup "${x[D]}"
python3 "$xwin" close "$window"
wait_exit "$probe_pid"
status=$?

fail=0
if [ $status -ne 0 ]; then echo "exit status $status, expected 0"; fail=1; fi
# Held 1.6 s: the make code and the keyboard's repeats from 500 ms on, 10.9 a second (about
# 12); the desktop's own repeats (from 0.66 s, 25 a second here) would bring about 24.
repeats=$(grep -c '^byte 39$' "$work/log" || true)
if [ "$repeats" -lt 9 ] || [ "$repeats" -gt 18 ]; then
  echo "Space held 1.6 s sent $repeats make codes, expected the make code and about 12 repeats"; fail=1
fi
grep -q "full screen on" "$work/err" || { echo "Alt+Enter did not switch to full screen"; fail=1; }
grep -q "full screen off" "$work/err" || { echo "Alt+Enter did not switch back"; fail=1; }
[ "$(grep -c "legend shown" "$work/err")" -eq 2 ] || { echo "F1 did not call up the legend twice"; fail=1; }
[ "$(grep -c "legend put away" "$work/err")" -eq 2 ] || { echo "Esc and F1 did not put the legend away"; fail=1; }

# Space's make codes counted above; everything else exactly as a PC keyboard sends it.
cat > "$work/expected" <<'END'
ready
byte e0
byte 1d
held 29
byte e0
byte 9d
held
byte 1d
held 29
byte 9d
held
byte e0
byte 48
held 72
byte e0
byte c8
held
byte 48
held 72
byte c8
held
byte 1c
held 28
byte 9c
held
byte e0
byte 1c
held 28
byte e0
byte 9c
held
byte 3a
held 58
byte ba
held
byte 57
held 87
byte d7
held
byte e1
byte 1d
held 29
byte 45
held 29 69
byte e1
byte 9d
held 69
byte c5
held
byte e0
byte 2a
held 42
byte e0
byte 37
held 42 55
byte e0
byte b7
held 42
byte e0
byte aa
held
held 57
byte b9
held
byte 01
held 1
byte 81
held
byte 20
held 32
byte a0
held
closed
END
# Space's make codes counted above, and the repeats of D, held until the focus went, dropped.
grep -v '^byte 39$' "$work/log" | awk '$0 == "byte 20" && seen { next } $0 == "byte 20" { seen = 1 } { print }' > "$work/got"
if ! diff -u "$work/expected" "$work/got"; then fail=1; fi
[ $fail -eq 0 ] || { echo "--- host log:"; cat "$work/err"; }
exit $fail
