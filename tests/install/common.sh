# shellcheck shell=bash
# Shared by the install tests: a work folder, the clean run's key script and its expected
# output, and a check that an installed headless runner finds its data from anywhere.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scenarios="$here/../scenarios"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The names every install holds, under its prefix.
installed_files=(
  games/pojedynek games/pojedynek-headless games/duelsim
  share/pojedynek/FONTS-NOTICE.txt
  share/pojedynek/PC-FONT-NOTICE.txt
  share/applications/pojedynek.desktop
  share/metainfo/org.example.pojedynek.metainfo.xml
  share/man/man6/pojedynek.6.gz share/man/man6/pojedynek-headless.6.gz
  share/man/man6/duelsim.6.gz
  share/doc/pojedynek/copyright share/doc/pojedynek/changelog.gz
)
# The data files, from the one list of them.
while IFS= read -r name; do
  installed_files+=("share/pojedynek/$name")
done < <(sed -n 's/^{"\([^"]*\)".*/\1/p' "$here/../../src/flow/data_manifest.inc")
[ "${#installed_files[@]}" -gt 20 ] || { echo "the data manifest could not be read"; exit 1; }
for size in 16 22 24 32 48 64 128 256; do
  installed_files+=("share/icons/hicolor/${size}x${size}/apps/pojedynek.png")
done

# has_every_file PREFIX_DIR: 0 when the tree holds every file above, else names the missing.
has_every_file() {
  local missing=0 f
  for f in "${installed_files[@]}"; do
    if [ ! -s "$1/$f" ]; then echo "missing: $f"; missing=1; fi
  done
  return $missing
}

# plays_from_elsewhere HEADLESS: run from an empty folder with no --data, the game finds the
# installed data, plays the clean run's keys to the end and prints the credits twice.
plays_from_elsewhere() {
  local elsewhere status
  elsewhere=$(mktemp -d -p "$work")
  (cd "$elsewhere" && "$1" --keys "$scenarios/start_clean_run.keys" --until 60000 \
     > "$work/stdout" 2> "$work/stderr")
  status=$?
  if [ $status -ne 0 ] || ! cmp -s "$scenarios/start_clean_run.out" "$work/stdout" ||
     [ -s "$work/stderr" ]; then
    echo "$1 from $elsewhere: exit status $status, expected 0 and the clean run's output:"
    diff "$scenarios/start_clean_run.out" "$work/stdout" | head -10
    cat "$work/stderr"
    return 1
  fi
}
