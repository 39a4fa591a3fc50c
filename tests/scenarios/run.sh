#!/usr/bin/env bash
# Runs one key script through pojedynek-headless and checks what it says it shows.
#
#   run.sh HEADLESS SCRIPT.keys DATA_DIR            check
#   run.sh --update HEADLESS SCRIPT.keys DATA_DIR   rewrite the expected .out and .frames files,
#                                                   only when the exit status, standard error
#                                                   and every probe are as the script says
#
# Directives in the script's comments ('#@ NAME VALUE'):
#   #@ args ARGS...        more arguments for pojedynek-headless; one of them, or '#@ until',
#                          must be an --until, so that a broken game cannot hang the test
#   #@ until MS            stop the run at virtual time MS (--until MS)
#   #@ status N            expected exit status (default 0)
#   #@ stdout              standard output must equal SCRIPT.out byte for byte
#   #@ frames              the --frame-log must equal SCRIPT.frames (after its '#' header)
#   #@ stderr TEXT         standard error must contain TEXT
#   #@ damage FILE ACTION  change a data file first: remove | empty | append-byte |
#                          truncate N | copy FIXTURE (from tests/fixtures)
#   #@ probe MS X Y RRGGBB the picture shown at virtual time MS has that colour at (X, Y); the
#                          colours are read off captures of a run: regression snapshots
#   #@ final-text ROW TEXT the last picture shown, in mode 13h, has TEXT in the PC's 8x8
#                          glyphs (data/pc-font-8x8.bin) in row ROW of 8x8 cells, from the left
#   #@ no-probe-data       the script has no probes on purpose (nothing is captured)
# Every script has one plain comment line that says what it shows. The .out and .frames files
# are snapshots of a run (the frame log holds a CRC of each shown picture): regression
# snapshots, rewritten with --update (update.sh) after a change on purpose.
#
# Every check runs and reports, whatever an earlier one found; the exit status is 1 when any
# failed, 2 for a malformed script.
set -uo pipefail
update=0
if [ "${1:-}" = "--update" ]; then update=1; shift; fi
headless=$1 script=$2 data=$3
here=$(cd "$(dirname "$script")" && pwd)
base=${script%.keys}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/data"
cp -r "$data"/. "$work/data/" 2>/dev/null || true
args=() status=0 want_stdout=0 want_frames=0 stderr_texts=() probes=() no_probes=0 until='' final_texts=()
while IFS= read -r line; do
  directive=${line#\#@ }
  read -ra words <<< "$directive"
  set -- "${words[@]}"
  name=$1; shift
  case $name in
    args) args+=("$@") ;;
    until) until=$1 ;;
    status) status=$1 ;;
    stdout) want_stdout=1 ;;
    frames) want_frames=1 ;;
    stderr) stderr_texts+=("$*") ;;
    damage)
      file="$work/data/$1"
      case $2 in
        remove) rm -f "$file" ;;
        empty) : > "$file" ;;
        append-byte) printf '\001' >> "$file" ;;
        truncate) truncate -s "$3" "$file" ;;
        copy) cp "$here/../fixtures/$3" "$file" ;;
        *) echo "unknown damage '$2' in $script" >&2; exit 2 ;;
      esac ;;
    probe) probes+=("$*") ;;
    no-probe-data) no_probes=1 ;;
    final-text) final_texts+=("${directive#final-text }") ;;
    *) echo "unknown directive '$name' in $script" >&2; exit 2 ;;
  esac
done < <(grep '^#@ ' "$script" || true)

if [ $no_probes -eq 1 ] && [ ${#probes[@]} -gt 0 ]; then
  echo "$script: '#@ no-probe-data' and '#@ probe' lines together" >&2; exit 2
fi
[ -n "$until" ] && args+=(--until "$until")
if [[ " ${args[*]} " != *" --until "* ]]; then
  echo "$script: no --until ('#@ until MS' or '#@ args --until MS')" >&2; exit 2
fi

capture_args=()
if [ ${#probes[@]} -gt 0 ] && [ ${#final_texts[@]} -gt 0 ]; then
  echo "probe and final-text do not go together in $script" >&2; exit 2
elif [ ${#probes[@]} -gt 0 ]; then
  times=$(printf '%s\n' "${probes[@]}" | awk '{print $1}' | sort -un | paste -sd, -)
  capture_args=(--capture "$work/captures" --capture-at "$times")
elif [ ${#final_texts[@]} -gt 0 ]; then
  capture_args=(--capture "$work/captures")  # every picture shown, the last one last
fi
"$headless" --data "$work/data" --keys "$script" --frame-log "$work/frames" \
  "${capture_args[@]}" "${args[@]}" > "$work/stdout" 2> "$work/stderr"
got=$?

frames_header=(
  "# Frame log of $(basename "$script"): the virtual time in ms of each picture shown, the CRC"
  "# of its pixels and the CRC of its colours. A regression snapshot of one run, not derived by"
  "# hand: rewrite it with tests/scenarios/update.sh after a change on purpose, and look at the"
  "# captures of the run before committing it."
)

# What the run must show whatever its snapshots say: status, standard error, probes.
fail=0
if [ "$got" != "$status" ]; then
  echo "exit status $got, expected $status"; cat "$work/stderr"; fail=1
fi
for text in "${stderr_texts[@]}"; do
  if ! grep -qF -- "$text" "$work/stderr"; then
    echo "standard error lacks '$text':"; cat "$work/stderr"; fail=1
  fi
done
for probe in "${probes[@]}"; do
  read -ra words <<< "$probe"
  set -- "${words[@]}"
  png=$(printf '%s/captures/t%08d.png' "$work" "$1")
  if [ ! -f "$png" ]; then echo "no picture at $1 ms"; fail=1; continue; fi
  colour=$(python3 "$here/probe.py" "$png" "$2" "$3")
  if [ "$colour" != "$4" ]; then echo "pixel ($2, $3) at $1 ms is $colour, expected $4"; fail=1; fi
done
if [ ${#final_texts[@]} -gt 0 ]; then
  # The latest of the captures, whichever mode (tMS.png or textMS.png).
  last=$(cd "$work/captures" && find . -mindepth 1 -maxdepth 1 -printf '%f\n' | sed 's/^\([a-z]*\)\([0-9]*\)/\2 \1\2/' | sort -n |
         tail -n 1 | cut -d' ' -f2)
  case $last in
    t[0-9]*.png)
      for final in "${final_texts[@]}"; do
        row=${final%% *} text=${final#* }
        python3 "$here/glyphs.py" "$work/captures/$last" "$data/pc-font-8x8.bin" "$row" "$text" ||
          { echo "the last picture ($last) lacks '$text' in row $row"; fail=1; }
      done ;;
    *) echo "the last picture shown is ${last:-none}, not one of mode 13h"; fail=1 ;;
  esac
fi

if [ $update -eq 1 ]; then
  if [ $fail -ne 0 ]; then
    echo "not updated $(basename "$script"): the run is not what the script says"
    exit 1
  fi
  [ $want_stdout -eq 1 ] && cp "$work/stdout" "$base.out"
  if [ $want_frames -eq 1 ]; then
    { printf '%s\n' "${frames_header[@]}"; cat "$work/frames"; } > "$base.frames"
  fi
  echo "updated $(basename "$script") (exit status $got)"
  exit 0
fi

# The snapshots.
if [ $want_stdout -eq 1 ] && ! cmp -s "$work/stdout" "$base.out"; then
  echo "standard output differs from $(basename "$base").out:"
  diff <(cat -A "$base.out") <(cat -A "$work/stdout") | head -20; fail=1
fi
if [ $want_frames -eq 1 ] && ! grep -v '^#' "$base.frames" | cmp -s "$work/frames" -; then
  echo "frame log differs from $(basename "$base").frames:"
  diff <(grep -v '^#' "$base.frames") "$work/frames" | head -10; fail=1
fi
exit $fail
