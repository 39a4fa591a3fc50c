#!/usr/bin/env bash
# Runs every row of write_failures.txt: a file the runner cannot create or write must give one
# line on standard error with the row's text and exit status 74; a run refused at the start
# writes nothing on standard output; a run that meets the failure while playing loses nothing
# else: its console output, and the frame log, the load log or the captures that it could write,
# are those of a run without the failing file. Standard output to /dev/full likewise, for the
# headless runner and for duelsim; and the files of the data-file generator.
#
#   write_failures.sh HEADLESS DATA KEYS TABLE DUELSIM DUEL_SCRIPT ASSETS
set -uo pipefail
headless=$(realpath "$1") data=$(realpath "$2") keys=$(realpath "$3") table=$4
duelsim=$(realpath "$5") duel_script=$(realpath "$6") assets=$(realpath "$7")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Runs a command with standard output to a pipe whose reading end is closed already.
closed_pipe() {
  python3 -c 'import os, subprocess, sys
r, w = os.pipe()
os.close(r)
sys.exit(subprocess.call(sys.argv[1:], stdout=w))' "$@"
}
trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; echo "${s%"${s##*[![:space:]]}"}"; }

: > "$work/file"
mkdir -p "$work/full" "$work/taken/t00001000.png"
for ms in 00001000 00002000 00005000; do ln -s /dev/full "$work/full/t$ms.png"; done
mkdir "$work/nospace" && ln -s /dev/full "$work/nospace/back.dat"
# What the files beside the failing one must hold: a run with every file writable.
good_log=(--frame-log "$work/good/log")
good_loads=(--load-log "$work/good/loads")
good_shots=(--capture "$work/good/shots" --capture-at "1000,2000,5000")
mkdir "$work/good"
"$headless" --data "$data" --keys "$keys" "${good_log[@]}" "${good_loads[@]}" "${good_shots[@]}" \
  > "$work/good/stdout" 2> "$work/good/stderr"
status=$?
if [ $status -ne 0 ] || [ -s "$work/good/stderr" ] || [ ! -s "$work/good/stdout" ] ||
   [ "$(find "$work/good/shots" -mindepth 1 -maxdepth 1 | wc -l)" -ne 3 ]; then
  echo "the run with writable files did not go as expected:"; cat "$work/good/stderr"; exit 1
fi
mv "$work/good" "$work/expected"

fail=0 rows=0
while IFS='|' read -r when arguments text; do
  when=$(trim "$when")
  [ -z "$when" ] || [ "${when:0:1}" = "#" ] && continue
  rows=$((rows + 1))
  arguments=$(trim "$arguments") text=$(trim "$text")
  text=${text//FILE/$work/file} text=${text//FULL/$work/full} text=${text//TAKEN/$work/taken}
  text=${text//NOSPACE/$work/nospace}
  args=()
  for word in $arguments; do
    word=${word//FILE/$work/file} word=${word//FULL/$work/full} word=${word//TAKEN/$work/taken}
    word=${word//NOSPACE/$work/nospace} word=${word//OUT/$work/good/out}
    args+=("$word")
  done
  rm -rf "$work/good" && mkdir "$work/good"
  case " $arguments " in *" --frame-log "*) checked=() ;; *) checked=("${good_log[@]}") ;; esac
  case " $arguments " in *" --load-log "*) ;; *) checked+=("${good_loads[@]}") ;; esac
  case " $arguments " in *" --capture "*) ;; *) checked+=("${good_shots[@]}") ;; esac
  case $when in
    duelsim) "$duelsim" "${args[@]}" > /dev/full 2> "$work/err" < "$duel_script" ;;
    duelsim-pipe) closed_pipe "$duelsim" "${args[@]}" 2> "$work/err" < "$duel_script" ;;
    pipe) closed_pipe "$headless" --data "$data" --keys "$keys" "${args[@]}" "${checked[@]}" \
            2> "$work/err" < /dev/null ;;
    assets) "$assets" "${args[@]}" > /dev/full 2> "$work/err" < /dev/null ;;
    stdout) "$headless" --data "$data" --keys "$keys" "${args[@]}" "${checked[@]}" \
              > /dev/full 2> "$work/err" < /dev/null ;;
    *) "$headless" --data "$data" --keys "$keys" "${args[@]}" "${checked[@]}" \
         > "$work/out" 2> "$work/err" < /dev/null ;;
  esac
  status=$?
  lines=$(wc -l < "$work/err")
  problems=()
  [ $status -eq 74 ] || problems+=("exit status $status")
  [ "$lines" -eq 1 ] && grep -qF -- "$text" "$work/err" ||
    problems+=("$lines lines on standard error")
  case $when in
    start)
      [ -s "$work/out" ] && problems+=("output on standard output")
      # The capture folder may have been made before a log was refused; no file.
      written=$(find "$work/good" -type f)
      [ -z "$written" ] || problems+=("files written: $written") ;;
    play | stdout | pipe)
      [ "$when" != play ] || cmp -s "$work/out" "$work/expected/stdout" ||
        problems+=("console output differs")
      [ "$when" = play ] || [ -s "$work/good/log" ] || problems+=("no frame log")
      if [ -e "$work/good/log" ] && ! cmp -s "$work/good/log" "$work/expected/log"; then
        problems+=("frame log differs")
      fi
      if [ -e "$work/good/loads" ] && ! cmp -s "$work/good/loads" "$work/expected/loads"; then
        problems+=("load log differs")
      fi
      if [ -e "$work/good/shots" ] && ! diff -rq "$work/good/shots" "$work/expected/shots" > /dev/null; then
        problems+=("captures differ")
      fi ;;
    duelsim | duelsim-pipe | assets) ;;
    *) problems+=("unknown 'when' column '$when'") ;;
  esac
  if [ ${#problems[@]} -gt 0 ]; then
    said=$(printf '%s, ' "${problems[@]}")
    echo "FAIL $when $arguments: ${said%, }; standard error:"
    sed 's/^/    /' "$work/err"
    fail=1
  else
    printf 'ok   %-5s %-44s %s\n' "$when" "$arguments" "$(cat "$work/err")"
  fi
done < "$table"
[ $rows -gt 0 ] || { echo "no rows in $table"; exit 1; }
exit $fail
