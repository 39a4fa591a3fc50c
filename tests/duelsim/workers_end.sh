#!/usr/bin/env bash
# Shows: no worker of a tournament outlives it. A tournament on two workers, far from done, is
# sent a signal. On SIGTERM, SIGINT and SIGHUP it ends its workers and then itself by that
# signal; SIGKILL it cannot see, and its workers end themselves when it is gone. Either way
# none of them is still running 10 s later.
#   workers_end.sh DUELSIM
set -uo pipefail
duelsim=$1

# "STATE PPID START" of process $1 as /proc has them, nothing when there is no such process.
# The start time tells a worker from a later process given the same number.
process() {
  local stat fields
  read -r stat 2> /dev/null < "/proc/$1/stat" || return 0
  stat=${stat##*) }  # after the command name, which may hold spaces and parentheses
  read -r -a fields <<< "$stat"
  echo "${fields[0]} ${fields[1]} ${fields[19]}"
}

# "PID START" of the processes whose parent is $1.
children() {
  local path stat fields
  for path in /proc/[0-9]*; do
    read -r stat 2> /dev/null < "$path/stat" || continue
    stat=${stat##*) }
    read -r -a fields <<< "$stat"
    [ "${fields[1]}" = "$1" ] && echo "${path#/proc/} ${fields[19]}"
  done
}

# Whether a process of those listed ("PID START" lines) is running; a zombie, ended and
# waiting for its reaper, is not.
any_running() {
  local pid start state now
  while read -r pid start; do
    read -r state _ now <<< "$(process "$pid")"
    [ -n "${state:-}" ] && [ "$state" != Z ] && [ "$now" = "$start" ] && return 0
  done <<< "$1"
  return 1
}

# Each waits up to 10 s, in tenths of a second.
wait_for_two_workers() {
  local _
  for _ in $(seq 100); do
    workers=$(children "$parent")
    [ "$(wc -l <<< "$workers")" -eq 2 ] && return 0
    sleep 0.1
  done
  return 1
}
wait_until_workers_gone() {
  local _
  for _ in $(seq 100); do
    any_running "$workers" || return 0
    sleep 0.1
  done
  return 1
}
wait_until_parent_ended() {
  local _ state
  for _ in $(seq 100); do
    state=$(process "$parent")
    [ -z "$state" ] || [ "${state%% *}" = Z ] && return 0
    sleep 0.1
  done
  return 1
}

fail=0
for signal in TERM INT HUP KILL; do
  # A million duels a pairing: hours of work. The signals' actions are the default ones
  # whatever this script was started with (a background job ignores SIGINT).
  env --default-signal=TERM,INT,HUP "$duelsim" tournament --duels 1000000 --threads 2 \
    > /dev/null 2>&1 &
  parent=$!
  workers=""
  if ! wait_for_two_workers; then
    echo "SIG$signal: the tournament has not started its two workers:"
    echo "${workers:-(none)}"
    kill -KILL "$parent"
    fail=1
    continue
  fi
  kill -"$signal" "$parent"
  if wait_until_workers_gone; then
    gone=yes
  else
    gone=no
    echo "SIG$signal: workers still running 10 s after it:"
    echo "$workers"
    while read -r pid _; do kill -KILL "$pid"; done <<< "$workers"
    fail=1
  fi
  wait_until_parent_ended || kill -KILL "$parent"
  wait "$parent"
  status=$?
  expected=$((128 + $(kill -l "$signal")))
  if [ $status -ne $expected ]; then
    echo "SIG$signal: exit status $status, expected $expected"
    fail=1
  fi
  echo "SIG$signal: workers gone: $gone, exit status $status"
done
exit $fail
