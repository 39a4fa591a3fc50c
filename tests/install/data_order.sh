#!/usr/bin/env bash
# Shows: the current folder wins over the installed data (../share/pojedynek beside the program)
# when it holds all twelve files, even when one of them is changed: the start-up check then
# stops the game with its message rather than the game running on the intact installed copy. A
# current folder without a file, or with none, leaves the installed copy to be played.
#   data_order.sh HEADLESS DATA_DIR
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
headless=$1
data=$2
fail=0

mapfile -t names < <(sed -n 's/^{"\([^"]*\)".*/\1/p' "$here/../../src/flow/data_manifest.inc")
[ "${#names[@]}" -eq 12 ] || { echo "the data manifest names ${#names[@]} files, not 12"; exit 1; }
fifth=${names[4]}

# The runner as an install has it: the program in games/, the intact files in share/pojedynek.
mkdir -p "$work/prefix/games" "$work/prefix/share/pojedynek"
cp "$headless" "$work/prefix/games/pojedynek-headless"
program="$work/prefix/games/pojedynek-headless"
for name in "${names[@]}"; do cp "$data/$name" "$work/prefix/share/pojedynek/"; done

# The current folders: each a name, what it holds, and the run it gives.
mkdir "$work/all-twelve-fifth-changed" "$work/eleven" "$work/empty"
for name in "${names[@]}"; do cp "$data/$name" "$work/all-twelve-fifth-changed/"; done
printf '\001' >> "$work/all-twelve-fifth-changed/$fifth"
for name in "${names[@]}"; do
  [ "$name" = "$fifth" ] || cp "$data/$name" "$work/eleven/"
done
cases=(
  "all-twelve-fifth-changed start_changed_fifth_file.out"
  "eleven start_clean_run.out"
  "empty start_clean_run.out"
)

for entry in "${cases[@]}"; do
  read -r folder want <<< "$entry"
  (cd "$work/$folder" && "$program" --keys "$scenarios/start_clean_run.keys" --until 60000 \
     > "$work/stdout" 2> "$work/stderr")
  status=$?
  if [ $status -ne 0 ] || ! cmp -s "$scenarios/$want" "$work/stdout" || [ -s "$work/stderr" ]; then
    echo "from a current folder '$folder': exit status $status, expected 0 and $want:"
    diff "$scenarios/$want" "$work/stdout" | head -10
    cat "$work/stderr"
    fail=1
  fi
done
exit $fail
