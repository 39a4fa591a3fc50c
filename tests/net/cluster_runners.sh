#!/usr/bin/env bash
# Shows: headless runners play through HAProxy in front of three relays (scripts/relay_cluster.mjs,
# on ports the system picks). A duel: the left opens a room on whichever relay HAProxy picks, the
# right enters it by its code and reaches that relay by the code's letter, a watcher comes late,
# and all three frame logs are the same picture for picture. Then two duels on two relays, held
# under way; the relay of one is killed: both of its seats end within a second, blaming the
# relay, the other duel plays on to its end, and a new room opens.
#   cluster_runners.sh HEADLESS DATA_DIR NODE CLUSTER_SCRIPT PYTHON
# As in relay_runners.sh, the right seats reach HAProxy through proxy.py, which holds a duel at
# picture $pause_at until the test lets it go on (the seats run far faster than real time).
set -uo pipefail
headless=$1 data=$2 node=$3 cluster_script=$4 python=$5
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/lib.sh
source "$here/../support/lib.sh"
until_ms=90000
pause_at=110
export PATH="/usr/sbin:/sbin:$PATH"  # haproxy

spawn "$node" "$cluster_script" --relays 3 > "$work/cluster.out" 2> "$work/cluster.err"
front=""
wait_value front "$work/cluster.out" 's/^relay-cluster: listening on \(127\.0\.0\.1:[0-9]*\) .*/\1/p' 30 ||
  { cat "$work/cluster.err"; exit 1; }
# relay_pid LETTER: the pid of the relay that holds the codes of LETTER.
relay_pid() {
  sed -n "s/^relay-cluster: relay [A-Z]*$1[A-Z]* on .* (pid \([0-9]*\))$/\1/p" "$work/cluster.out"
}

declare -A pid_of=() code_of=()
# host NAME: a left seat through HAProxy; its room's code in code_of[NAME].
host() {
  spawn "$headless" --data "$data" --host --relay "$front" --keys "$here/left_seat.keys" \
    --until $until_ms --frame-log "$work/$1.left.frames" > /dev/null 2> "$work/$1.left.err"
  pid_of[$1.left]=$!
  local code=""
  wait_value code "$work/$1.left.err" 's/.*room \([A-Z]\{1,\}\):.*/\1/p' || return 1
  code_of[$1]=$code
}
# join NAME: the right seat of NAME's room, through a proxy that holds the duel at $pause_at.
join() {
  spawn "$python" "$here/proxy.py" --to "${front##*:}" --fault pause --at-picture $pause_at \
    > "$work/$1.proxy.out" 2> "$work/$1.proxy.err"
  pid_of[$1.proxy]=$!
  local proxy_port=""
  wait_value proxy_port "$work/$1.proxy.out" 's/^proxy listening on port \([0-9]*\)$/\1/p' || return 1
  spawn "$headless" --data "$data" --join "${code_of[$1]}" --relay "127.0.0.1:$proxy_port" \
    --keys "$here/right_seat.keys" --until $until_ms --frame-log "$work/$1.right.frames" \
    > /dev/null 2> "$work/$1.right.err"
  pid_of[$1.right]=$!
  wait_for "$work/$1.proxy.err" "fault pause at picture"
}
# same_pictures NAME SIDE...: each SIDE's frame log of NAME's duel is the left's.
same_pictures() {
  local name=$1 side fail=0
  shift
  for side in "$@"; do
    if ! cmp -s "$work/$name.left.frames" "$work/$name.$side.frames"; then
      echo "$name: the left machine's and the $side's frame logs differ:"
      diff "$work/$name.left.frames" "$work/$name.$side.frames" | head -10
      fail=1
    fi
  done
  return $fail
}
# ends_by_until NAME SIDE...: each ends when --until says, as a duel played out does.
ends_by_until() {
  local name=$1 side status fail=0
  shift
  for side in "$@"; do
    wait_exit "${pid_of[$name.$side]}" 60
    status=$?
    [ $status -eq 124 ] || { echo "$name $side: exit status $status, expected 124 (--until)"; cat "$work/$name.$side.err"; fail=1; }
  done
  return $fail
}

# One duel through HAProxy, with a late watcher.
host first || exit 1
join first || exit 1
spawn "$headless" --data "$data" --watch "${code_of[first]}" --relay "$front" --until $until_ms \
  --frame-log "$work/first.watcher.frames" > /dev/null 2> "$work/first.watcher.err"
pid_of[first.watcher]=$!
wait_for "$work/first.watcher.err" "watching: the duel has started" || exit 1
kill -USR1 "${pid_of[first.proxy]}"
ends_by_until first left right watcher || exit 1
same_pictures first right watcher || exit 1
echo "room ${code_of[first]} on the relay of pid $(relay_pid "${code_of[first]:0:1}"):" \
  "$(grep -c . "$work/first.watcher.frames") pictures alike for both seats and the late watcher"

# Two duels on two relays (least connections: the second room goes to another relay), both held.
host doomed || exit 1
host spared || exit 1
doomed_relay=$(relay_pid "${code_of[doomed]:0:1}")
spared_relay=$(relay_pid "${code_of[spared]:0:1}")
[ "$doomed_relay" != "$spared_relay" ] ||
  { echo "rooms ${code_of[doomed]} and ${code_of[spared]} on one relay (pid $doomed_relay)"; exit 1; }
join doomed || exit 1
join spared || exit 1
killed_at=$(now_us)
kill -KILL "$doomed_relay"
# The left seat reaches HAProxy directly; the right through its proxy, which is let go on.
wait_exit "${pid_of[doomed.left]}" 5
status=$?
left_ms=$((($(now_us) - killed_at) / 1000))
kill -USR1 "${pid_of[doomed.proxy]}" "${pid_of[spared.proxy]}"
wait_exit "${pid_of[doomed.right]}" 5
right_status=$?
right_ms=$((($(now_us) - killed_at) / 1000))
fail=0
for side in left right; do
  s=$status ms=$left_ms
  [ $side = left ] || s=$right_status ms=$right_ms
  if [ "$s" -ne 69 ] || [ "$ms" -gt 1000 ] || ! grep -q "relay" "$work/doomed.$side.err"; then
    echo "the killed relay's $side seat: exit status $s after $ms ms (expected 69 within 1000 ms, its line naming the relay):"
    cat "$work/doomed.$side.err"
    fail=1
  fi
done
echo "the killed relay's duel ended: the left seat after $left_ms ms, the right after $right_ms ms:"
grep -h "relay" "$work/doomed.left.err" "$work/doomed.right.err" | grep -v "connecting\|room \|entered" | sed 's/^/  /'
ends_by_until spared left right || fail=1
same_pictures spared right || fail=1
# A new room opens: on a relay alive.
host after || fail=1
[ -z "${code_of[after]:-}" ] || [ "$(relay_pid "${code_of[after]:0:1}")" != "$doomed_relay" ] ||
  { echo "a new room ${code_of[after]} on the killed relay"; fail=1; }
[ $fail -ne 0 ] || echo "the other relay's duel played to its end; a new room opened: ${code_of[after]}"
exit $fail
