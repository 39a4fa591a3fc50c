# shellcheck shell=bash
# What the shell tests that start programs share. tests/net/*.sh source it first thing, the
# install tests through tests/install/common.sh, and the window tests through
# tests/window/lib.sh, once that has put them under their own Xvfb:
#   source "$(dirname "$0")/../support/lib.sh"
# It gives the script
#   - $work, a folder of its own (mktemp), removed at exit;
#   - spawn, which starts a program in the background and ends it at exit, with whatever it
#     started in turn, if it is still running then; wait_exit, its exit status;
#   - waits with a time limit for what a program writes: a line (wait_for), a line said so many
#     times (wait_count), a value in a line (wait_value), a file of so many lines (wait_lines);
#     each one, when the time is up, says what it waited for and shows the file; within, the
#     same for any other condition a script can test;
#   - start_relay, the relay on a port the system picks, and its address.
# A test waits for what it can watch for with these; a fixed sleep is left only where time is
# the thing itself (how long a key is held, a state that must last).

work=$(mktemp -d "${TMPDIR:-/tmp}/pojedynek-test.XXXXXX")
# The programs started by spawn and not yet waited for, and the name of each.
spawned=()
declare -A spawned_name=()
# The time limit of a wait that is given none, in seconds: far more than a program takes to
# start or to say its line on a loaded machine.
wait_seconds=20

# shellcheck disable=SC2317  # run by the trap
support_cleanup() {
  local pid
  for pid in "${spawned[@]}"; do
    kill -TERM -- "-$pid" 2> /dev/null || kill -TERM "$pid" 2> /dev/null || true
  done
  # Those that take a SIGTERM as an order to end in order get 5 s for it, then a SIGKILL.
  within 5 all_ended "${spawned[@]}" ||
    for pid in "${spawned[@]}"; do
      kill -KILL -- "-$pid" 2> /dev/null || kill -KILL "$pid" 2> /dev/null || true
    done
  for pid in "${spawned[@]}"; do wait "$pid" 2> /dev/null; done
  rm -rf "$work"
}
trap support_cleanup EXIT

# now_us: the real time in microseconds.
now_us() {
  local now=${EPOCHREALTIME/[.,]/}
  echo "$((10#$now))"
}

# within SECONDS COMMAND...: true as soon as COMMAND succeeds, tried every 20th of a second;
# false if it still fails once SECONDS (whole seconds) have passed.
within() {
  local deadline
  deadline=$(($(now_us) + $1 * 1000000))
  shift
  until "$@"; do
    [ "$(now_us)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# all_ended PID...: none of them runs any more.
all_ended() {
  local pid
  for pid in "$@"; do
    ! kill -0 "$pid" 2> /dev/null || return 1
  done
}

# shown FILE: FILE's name as the test's output gives it: within the work folder, from there.
shown() { printf '%s' "${1#"$work"/}"; }

# gave_up FILE WHAT SECONDS: the line of a wait that ran out of time, and the file it watched.
gave_up() {
  echo "gave up after $3 s waiting for $2 in $(shown "$1"):"
  if [ -s "$1" ]; then sed 's/^/  /' "$1"; else echo "  (nothing)"; fi
}

# spawn [--in DIR] PROGRAM ARG...: PROGRAM started in the background, in DIR when given, in
# a process group of its own, so that the end of the test ends whatever it started in turn too.
# The redirections given to spawn are the program's; $! is its pid afterwards.
spawn() {
  local dir=.
  if [ "$1" = --in ]; then
    dir=$2
    shift 2
  fi
  # setsid makes the program the leader of a new group: a background job of a script is never
  # one already, so setsid becomes the program itself, and $! is the program's pid.
  (cd "$dir" && exec setsid "$@") &
  spawned+=("$!")
  spawned_name[$!]=$(basename "$1")
}

# wait_exit PID [SECONDS]: once the program started by spawn has ended, its exit status; 255
# and a line that says so if it still runs after SECONDS.
wait_exit() {
  local pid=$1 seconds=${2:-$wait_seconds} status
  if ! within "$seconds" all_ended "$pid"; then
    echo "${spawned_name[$pid]:-program} (pid $pid) did not end within $seconds s"
    return 255
  fi
  wait "$pid"
  status=$?
  local -a rest=()
  local other
  for other in "${spawned[@]}"; do [ "$other" = "$pid" ] || rest+=("$other"); done
  spawned=("${rest[@]}")
  return $status
}

# count_of FILE TEXT: how many lines of FILE hold TEXT (0 while FILE is not there).
count_of() {
  local count
  count=$(grep -cF -- "$2" "$1" 2> /dev/null)
  echo "${count:-0}"
}
said_times() { [ "$(count_of "$1" "$2")" -ge "$3" ]; }

# wait_for FILE TEXT [SECONDS]: until a line of FILE holds TEXT.
wait_for() {
  local seconds=${3:-$wait_seconds}
  within "$seconds" said_times "$1" "$2" 1 && return 0
  gave_up "$1" "'$2'" "$seconds"
  return 1
}

# wait_count FILE TEXT COUNT [SECONDS]: until COUNT lines of FILE hold TEXT.
wait_count() {
  local seconds=${4:-$wait_seconds}
  within "$seconds" said_times "$1" "$2" "$3" && return 0
  gave_up "$1" "'$2' $3 times (there are $(count_of "$1" "$2"))" "$seconds"
  return 1
}

# wait_lines FILE COUNT [SECONDS]: until FILE has at least COUNT lines (a frame log growing).
line_count() { wc -l < "$1" 2> /dev/null || echo 0; }
has_lines() { [ "$(line_count "$1")" -ge "$2" ]; }
wait_lines() {
  local seconds=${3:-$wait_seconds}
  within "$seconds" has_lines "$1" "$2" && return 0
  echo "gave up after $seconds s waiting for $2 lines in $(shown "$1"): it has $(line_count "$1")"
  return 1
}

# wait_value NAME FILE SED_EXPRESSION [SECONDS]: until `sed -n SED_EXPRESSION` prints something
# for FILE; the first line it prints goes to the variable NAME.
value_in() {
  local found
  found=$(sed -n "$3" "$2" 2> /dev/null | head -1)
  [ -n "$found" ] && printf -v "$1" '%s' "$found"
}
wait_value() {
  local seconds=${4:-$wait_seconds}
  within "$seconds" value_in "$1" "$2" "$3" && return 0
  gave_up "$2" "a line that '$3' reads" "$seconds"
  return 1
}

# start_relay RELAY...: the relay started on 127.0.0.1, on a port the system picks: RELAY is
# the command that runs it (node and relay/main.mjs, or an installed pojedynek-relay), which
# gets --listen after its words. Its pid goes to relay_pid and its address (127.0.0.1:PORT, as
# the duel's --relay takes it) to relay_at once it has said where it listens; false if it ends
# or says nothing of the kind in time. Its output goes to relay.out and relay.err in $work.
relay_said_where() {
  value_in relay_at "$work/relay.out" 's/.*listening on \(127\.0\.0\.1:[0-9]*\) .*/\1/p' ||
    all_ended "$relay_pid"
}
# shellcheck disable=SC2034  # for the script that sources this file
start_relay() {
  relay_at=""
  spawn "$@" --listen 127.0.0.1:0 > "$work/relay.out" 2> "$work/relay.err"
  relay_pid=$!
  if ! within "$wait_seconds" relay_said_where || [ -z "$relay_at" ]; then
    echo "the relay said nowhere it listens:"
    sed 's/^/  /' "$work/relay.out" "$work/relay.err"
    return 1
  fi
}
