#!/usr/bin/env bash
# Runs the damaged-data matrix (damage_matrix.txt) through pojedynek-headless and prints it
# with what each run showed:
#
#   damage_matrix.sh HEADLESS DATA_DIR TABLE [FILE]    only the rows of data file FILE
#
# Each row is run with the start-up check and with --test-skip-data-check; the exit status,
# the console, the frame log, the load log and the --report line are judged against the row's
# outcomes (see the table's head). Whether the damaged file was loaded or refused is read off
# the load log: loaded when one of its openings took an extended-memory block (a picture) or a
# heap block (a font). Exit status 0 when every row showed what it says.
set -uo pipefail
headless=$1 data=$2 table=$3 only=${4:-}
data=$(cd "$data" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

until_ms=30000
orderly_report='keyboard restored, heap blocks 0, xms blocks 0, files open 0'
message=$'Gra zostala scrakowana\r\nProsze sciagnac gre ponownie\r'

# The character whose sheet a file is; player 1 plays it, so that the duel draws it.
look_of() {
  case $1 in
    bluekelm.dat) echo 2 ;; sword.dat) echo 3 ;; beast.dat) echo 4 ;; badboy.dat) echo 5 ;;
    *) echo 1 ;;
  esac
}

# Keys: hold Esc until the intro's first key test, give player 1 the character (Up to
# "Wyglad", Enter once per step), back down to "Rozpocznij", a duel of about a second, F11 with
# F12, then Right and Enter on "Wyjscie".
write_keys() {
  local look=$1 t=4400 i
  {
    echo "1100 down Esc"
    echo "4400 up Esc"
    if [ "$look" -gt 1 ]; then
      for i in 1 2 3 4 5 6; do echo "$t down Up"; echo "$((t + 40)) up Up"; t=$((t + 80)); done
      for ((i = 1; i < look; i++)); do
        echo "$t down Enter"; echo "$((t + 40)) up Enter"; t=$((t + 300))
      done
      for i in 1 2 3 4 5 6; do echo "$t down Down"; echo "$((t + 40)) up Down"; t=$((t + 80)); done
    fi
    echo "$t down Enter"; echo "$((t + 100)) up Enter"; t=$((t + 1000))
    echo "$t down F11"; echo "$t down F12"
    echo "$((t + 200)) up F11"; echo "$((t + 200)) up F12"; t=$((t + 400))
    echo "$t down Right"; echo "$((t + 50)) up Right"; t=$((t + 100))
    echo "$t down Enter"; echo "$((t + 50)) up Enter"
  } > "$work/look$1.keys"
}

# Writes the value $3 as $2 little-endian bytes at offset $4 of file $1.
poke() {
  local file=$1 bytes=$2 value=$(( $3 & 0xFFFFFFFF )) at=$4 i out=''
  for ((i = 0; i < bytes; i++)); do out+=$(printf '\\x%02x' $(( (value >> (8 * i)) & 255 ))); done
  printf '%b' "$out" | dd of="$file" bs=1 seek="$at" conv=notrunc status=none
}

# A data folder of links to the released files, with its own damaged copy of file $2.
prepare() {
  local dir=$1 file=$2 damage=$3 step
  mkdir -p "$dir"
  ln -s "$data"/* "$dir/"
  rm -f "$dir/$file"
  cp "$data/$file" "$dir/$file"
  IFS=+ read -ra steps <<< "$damage"
  for step in "${steps[@]}"; do
    local name=${step%%:*} value=${step#*:}
    case $name in
      remove) rm -f "$dir/$file" ;;
      empty) : > "$dir/$file" ;;
      truncate) truncate -s "$value" "$dir/$file" ;;
      pad) truncate -s "$value" "$dir/$file" ;;
      append-byte) printf '%b' "$(printf '\\x%02x' "$value")" >> "$dir/$file" ;;
      width) poke "$dir/$file" 4 "$value" 18 ;;
      height) poke "$dir/$file" 4 "$value" 22 ;;
      bits) poke "$dir/$file" 2 "$value" 28 ;;
      compression) poke "$dir/$file" 4 "$value" 30 ;;
      *) echo "unknown damage '$step'" >&2; return 2 ;;
    esac
  done
}

# Runs the game on folder $1 with keys $2 and more arguments; leaves status, out, err, frames.
run() {
  local dir=$1 keys=$2; shift 2
  "$headless" --data "$dir" --keys "$keys" --until "$until_ms" --report \
    --frame-log "$dir.frames" --load-log "$dir.loads" "$@" > "$dir.out" 2> "$dir.err"
  echo $? > "$dir.status"
}

# Whether the run of folder $1 loaded data file $2: an opening of it took a block.
loaded() {
  grep -qE "^${2//./\\.}: read [0-9]+ bytes, (xms blocks [1-9]|.*heap blocks [1-9])" "$1.loads"
}

# What a run showed, in the words of the table; $2 is the clean run of the same keys, $3 the
# damaged file.
seen() {
  local dir=$1 clean=$2 file=$3 status
  status=$(cat "$dir.status")
  if [ "$status" = 0 ] && cmp -s "$dir.out" "$work/message.out"; then
    [ -s "$dir.frames" ] && { echo "message-after-graphics"; return; }
    echo message
  elif [ "$status" = 0 ] && cmp -s "$dir.out" "$clean.out"; then
    if cmp -s "$dir.frames" "$clean.frames"; then
      if loaded "$dir" "$file"; then echo same; else echo same-frames-but-refused; fi
    elif loaded "$dir" "$file"; then
      echo changed
    else
      echo unloaded
    fi
  elif [ "$status" != 0 ] && [ "$status" != 124 ] &&
       head -n 7 "$dir.out" | cmp -s - "$work/start.out" &&
       tail -n 1 "$dir.out" | grep -q "^Runtime error $(printf '%03d' "$status") at .*\.$(printf '\r')\$"; then
    echo "stop:$status"
  else
    echo "other(status $status)"
  fi
}

# The report line must show nothing left behind after an orderly end, and the keyboard
# vector given back after any end.
report_ok() {
  local dir=$1 outcome=$2
  case $outcome in
    stop:*) grep -q "^run report: exit [0-9]*, keyboard restored," "$dir.err" ;;
    *) grep -qF "run report: exit 0, $orderly_report" "$dir.err" ;;
  esac
}

# A clean run with the released files, for each character played (made when first needed).
clean_run() {
  local look=$1
  [ -f "$work/clean$look.status" ] && return 0
  write_keys "$look"
  mkdir -p "$work/clean$look"
  ln -s "$data"/* "$work/clean$look/"
  run "$work/clean$look" "$work/look$look.keys"
  if [ "$(cat "$work/clean$look.status")" != 0 ] ||
     ! grep -qF "$orderly_report" "$work/clean$look.err"; then
    echo "the released files do not run in order with character $look:"
    cat "$work/clean$look.err"; exit 1
  fi
  if [ ! -f "$work/start.out" ]; then
    head -n 7 "$work/clean$look.out" > "$work/start.out"
    { cat "$work/start.out"; printf '%s\n' "$message"; } > "$work/message.out"
  fi
}

# The table with each "sheets" row written out for each of the four sheets.
while IFS= read -r line; do
  read -r first rest <<< "$line"
  if [ "${first:-}" = sheets ]; then
    for sheet in bluekelm.dat sword.dat beast.dat badboy.dat; do echo "$sheet $rest"; done
  else
    echo "$line"
  fi
done < "$table" > "$work/table"

printf '%-12s %-27s %-22s %-22s %s\n' file damage "checked: want/seen" "bypassed: want/seen" verdict
fail=0 rows=0 n=0
while read -r file damage checked bypassed _; do
  [ -z "$file" ] || [ "${file:0:1}" = "#" ] && continue
  [ -n "$only" ] && [ "$file" != "$only" ] && continue
  rows=$((rows + 1))
  look=$(look_of "$file")
  clean_run "$look"
  verdict=ok
  results=()
  for mode in checked bypassed; do
    n=$((n + 1))
    dir="$work/case$n"
    prepare "$dir" "$file" "$damage" || exit 2
    if [ $mode = checked ]; then
      want=$checked; run "$dir" "$work/look$look.keys"
    else
      want=$bypassed; run "$dir" "$work/look$look.keys" --test-skip-data-check
    fi
    got=$(seen "$dir" "$work/clean$look" "$file")
    if [ "$got" != "$want" ]; then
      verdict=FAIL
    elif ! report_ok "$dir" "$want"; then
      verdict=FAIL got="$got, but $(grep '^run report' "$dir.err" || echo 'no report')"
    fi
    results+=("$want/$got")
    [ $verdict = FAIL ] && { sed 's/^/    /' "$dir.err" | tail -n 3; }
    rm -rf "$dir" "$dir".*
  done
  printf '%-12s %-27s %-22s %-22s %s\n' "$file" "$damage" "${results[0]}" "${results[1]}" "$verdict"
  [ $verdict = ok ] || fail=1
done < "$work/table"
if [ $rows -eq 0 ]; then echo "no rows for '$only' in $table"; exit 1; fi
exit $fail
