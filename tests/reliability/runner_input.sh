#!/usr/bin/env bash
# Runs every row of runner_input.txt: a malformed command line or script must give one line
# on standard error with the row's text, nothing on standard output, and exit status 2.
#
#   runner_input.sh HEADLESS DUELSIM TABLE
set -uo pipefail
headless=$(realpath "$1") duelsim=$(realpath "$2") table=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/capture"
trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; echo "${s%"${s##*[![:space:]]}"}"; }

fail=0 rows=0
while IFS='|' read -r program arguments script text; do
  program=$(trim "$program")
  [ -z "$program" ] || [ "${program:0:1}" = "#" ] && continue
  rows=$((rows + 1))
  arguments=$(trim "$arguments") script=$(trim "$script") text=$(trim "$text")
  printf '%b' "$script" > "$work/script"
  args=()
  for word in $arguments; do
    case $word in
      SCRIPT) args+=("$work/script") ;;
      CAPTURE) args+=("$work/capture") ;;
      *) args+=("$word") ;;
    esac
  done
  (
    cd "$work" || exit 99
    case $program in
      headless) "$headless" "${args[@]}" < /dev/null ;;
      duelsim) "$duelsim" "${args[@]}" < "$work/script" ;;
    esac
  ) > "$work/out" 2> "$work/err"
  status=$?
  lines=$(wc -l < "$work/err")
  if [ $status -ne 2 ] || [ "$lines" -ne 1 ] || [ -s "$work/out" ] ||
     ! grep -qF -- "$text" "$work/err"; then
    echo "FAIL $program $arguments [$script]: exit status $status, $lines lines on standard error:"
    sed 's/^/    /' "$work/err"
    fail=1
  else
    printf 'ok   %-9s %-36s %s\n' "$program" "$arguments" "$(cat "$work/err")"
  fi
done < "$table"
[ $rows -gt 0 ] || { echo "no rows in $table"; exit 1; }
exit $fail
