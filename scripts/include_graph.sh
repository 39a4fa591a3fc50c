#!/usr/bin/env bash
# Prints the include graph between the folders of src/: one line "from -> to  N" for each pair
# of folders, N being the number of includes in `from` that name a header of `to`. A header
# of src/hosts/window counts as folder hosts/window, one of src/pc as pc. Includes of system and
# library headers are left out.
#
#   scripts/include_graph.sh [ROOT]
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root/src"
grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' --include='*.h' --include='*.cpp' . |
  sed -E 's|^\./([^:]*):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*|\1 \2|' |
  while read -r file header; do
    [[ -f $header ]] || continue
    from=$(dirname "$file")
    to=$(dirname "$header")
    [[ $from != "$to" ]] && echo "$from -> $to"
  done |
  sort | uniq -c | awk '{ printf "%s %s %s  %d\n", $2, $3, $4, $1 }'
