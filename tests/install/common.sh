# shellcheck shell=bash
# Shared by the install tests: tests/support/lib.sh (the work folder, the programs started,
# the waits), the clean run's key script and its expected output, and a check that an
# installed headless runner finds its data from anywhere.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scenarios="$here/../scenarios"
# shellcheck source=../support/lib.sh
source "$here/../support/lib.sh"

# The names every install holds, under its prefix.
installed_files=(
  games/pojedynek games/pojedynek-headless games/duelsim games/pojedynek-relay
  share/pojedynek/relay/main.mjs share/pojedynek/relay/relay.mjs
  share/pojedynek/relay/defaults.mjs share/pojedynek/relay/admission.mjs
  share/pojedynek/relay/links.mjs share/pojedynek/relay/ws_link.mjs
  share/pojedynek/relay/rooms.mjs share/pojedynek/relay/cluster_table.mjs
  share/pojedynek/relay/store.mjs
  share/pojedynek/relay/frames.mjs share/pojedynek/relay/words.mjs share/pojedynek/relay/ws.mjs
  lib/systemd/system/pojedynek-relay.service lib/systemd/system/pojedynek-relay@.service
  share/pojedynek/FONTS-NOTICE.txt
  share/pojedynek/PC-FONT-NOTICE.txt
  share/applications/pojedynek.desktop
  share/metainfo/org.example.pojedynek.metainfo.xml
  share/man/man6/pojedynek.6.gz share/man/man6/pojedynek-headless.6.gz
  share/man/man6/duelsim.6.gz share/man/man6/pojedynek-relay.6.gz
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

# relay_listens RELAY: the installed relay starts on a port number it chooses, says where it
# listens in one line, and ends with status 0 on SIGTERM (its module and node's ws found).
relay_listens() {
  local status
  start_relay "$1" || return 1
  kill -TERM "$relay_pid"
  wait_exit "$relay_pid" 10
  status=$?
  if [ $status -ne 0 ] ||
     ! grep -qE '^pojedynek-relay: listening on 127\.0\.0\.1:[1-9][0-9]* ' "$work/relay.out"; then
    echo "$1: exit status $status, expected 0 after saying where it listens:"
    cat "$work/relay.out" "$work/relay.err"
    return 1
  fi
}

# relay_works RELAY: the relay's program tests (relay/tests/program.test.mjs) pass against the
# installed program: arguments, TCP and WebSocket on its port, the signals.
relay_works() {
  if ! POJEDYNEK_RELAY="$1" node --test "$here/../../relay/tests/program.test.mjs" > "$work/relay-tests.log" 2>&1; then
    echo "$1: the relay's program tests fail:"
    grep -E '^not ok|^ *not ok|error' "$work/relay-tests.log" | head -20
    return 1
  fi
}

# relay_unit UNIT PROGRAM STANDIN: the systemd unit runs PROGRAM, and systemd-analyze (where
# there is one) finds nothing wrong with it, PROGRAM put where it stands in this tree (STANDIN).
# The template unit of one relay of a cluster (pojedynek-relay@.service) is looked at as its
# instance of the letter A.
relay_unit() {
  local exec="ExecStart=$2 --listen \${POJEDYNEK_RELAY_LISTEN} \$POJEDYNEK_RELAY_OPTIONS"
  local name=pojedynek-relay.service
  case $1 in
    *@.service)
      exec="ExecStart=$2 --table \${POJEDYNEK_RELAY_TABLE} --letters %i \$POJEDYNEK_RELAY_OPTIONS"
      name=pojedynek-relay@A.service
      ;;
  esac
  if ! grep -qxF "$exec" "$1"; then
    echo "$1 does not run $2:"; grep ExecStart "$1"
    return 1
  fi
  command -v systemd-analyze > /dev/null || return 0
  mkdir -p "$work/unit"
  sed "s|^ExecStart=$2 |ExecStart=$3 |" "$1" > "$work/unit/$name"
  if ! systemd-analyze verify --man=no "$work/unit/$name" > "$work/unit.log" 2>&1 ||
     [ -s "$work/unit.log" ]; then
    echo "systemd-analyze verify finds fault with $1:"; cat "$work/unit.log"
    return 1
  fi
}
