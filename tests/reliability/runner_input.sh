#!/usr/bin/env bash
# Runs every row of runner_input.txt: a malformed command line or script must give one line
# on standard error with the row's text, nothing on standard output, and exit status 2, and
# leave the files KEPT and ABSENT stand for as they were. The window program runs without a
# display; its rows are skipped, and said to be, when it is not given (a build without SDL).
# FIFO stands for a named pipe that nothing writes to (a row that opens it waits for ever, and
# fails by the test's time limit), HUGE for a file, sparse, one byte larger than any script.
#
#   runner_input.sh HEADLESS DUELSIM TABLE [POJEDYNEK]
set -uo pipefail
headless=$(realpath "$1") duelsim=$(realpath "$2") table=$3
window=${4:+$(realpath "$4")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/capture"
mkfifo "$work/fifo"
truncate -s $((16 * 1024 * 1024 + 1)) "$work/huge"
trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; echo "${s%"${s##*[![:space:]]}"}"; }

fail=0 rows=0 skipped=0
while IFS='|' read -r program arguments script text; do
  program=$(trim "$program")
  [ -z "$program" ] || [ "${program:0:1}" = "#" ] && continue
  if [ "$program" = pojedynek ] && [ -z "$window" ]; then
    skipped=$((skipped + 1))
    continue
  fi
  rows=$((rows + 1))
  arguments=$(trim "$arguments") script=$(trim "$script") text=$(trim "$text")
  printf '%b' "$script" > "$work/script"
  echo kept > "$work/kept"
  rm -f "$work/absent"
  args=()
  for word in $arguments; do
    case $word in
      SCRIPT) args+=("$work/script") ;;
      CAPTURE) args+=("$work/capture") ;;
      KEPT) args+=("$work/kept") ;;
      ABSENT) args+=("$work/absent") ;;
      FIFO) args+=("$work/fifo") ;;
      HUGE) args+=("$work/huge") ;;
      *) args+=("$word") ;;
    esac
  done
  (
    cd "$work" || exit 99
    case $program in
      headless) "$headless" "${args[@]}" < /dev/null ;;
      duelsim) "$duelsim" "${args[@]}" < "$work/script" ;;
      pojedynek) env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
                   "$window" "${args[@]}" < /dev/null ;;
    esac
  ) > "$work/out" 2> "$work/err"
  status=$?
  lines=$(wc -l < "$work/err")
  if [ $status -ne 2 ] || [ "$lines" -ne 1 ] || [ -s "$work/out" ] ||
     ! grep -qF -- "$text" "$work/err"; then
    echo "FAIL $program $arguments [$script]: exit status $status, $lines lines on standard error:"
    sed 's/^/    /' "$work/err"
    fail=1
  elif [ "$(cat "$work/kept")" != kept ] || [ -e "$work/absent" ]; then
    echo "FAIL $program $arguments [$script]: refused, but it changed KEPT or made ABSENT"
    fail=1
  else
    printf 'ok   %-9s %-36s %s\n' "$program" "$arguments" "$(cat "$work/err")"
  fi
done < "$table"
[ $skipped -eq 0 ] || echo "skipped $skipped rows of pojedynek: the window program was not built"
[ $rows -gt 0 ] || { echo "no rows in $table"; exit 1; }
exit $fail
