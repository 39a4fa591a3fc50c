#!/usr/bin/env bash
# Shows: a duel over the network survives a slow, jittery or stalled network and ends in order
# (exit 69 and one line that says why, on both machines, never a hang) when the connection is
# cut, goes silent or carries garbage, when stray clients come to the opened game first, and
# when the two machines' data files differ. One row of faults.txt a case; see its head.
# Prints the input delay each machine chose and the bytes that went each way a second.
#   faults.sh HEADLESS DATA_DIR PYTHON [ROW...]   (only the rows named, when any are)
set -uo pipefail
headless=$1 data=$2 python=$3
shift 3
only=("$@")
here=$(cd "$(dirname "$0")" && pwd)
table=$here/faults.txt
# shellcheck source=../support/lib.sh
source "$here/../support/lib.sh"

# The left machine skips the intro, starts the duel and fights with its arrows, Ctrl and Up
# (which it sends as its fighter's keys); the right one fights with A, D, W and Caps Lock.
cat > "$work/left.keys" <<'KEYS'
1100 down Esc
4400 up Esc
4600 down Enter
4650 up Enter
6000 down Right
6600 up Right
7000 down Ctrl
7100 up Ctrl
8000 down Up
8300 up Up
9000 down Left
9400 up Left
10500 down Right
11200 up Right
11400 down Ctrl
11500 up Ctrl
13000 down Right
13800 up Right
14000 down Ctrl
14100 up Ctrl
16000 down Up
16600 up Up
17000 down Ctrl
17100 up Ctrl
18500 down Left
19200 up Left
KEYS
cat > "$work/right.keys" <<'KEYS'
5000 down A
5600 up A
6600 down CapsLock
6700 up CapsLock
7500 down A
7900 up A
8500 down W
8700 up W
10000 down CapsLock
10100 up CapsLock
12000 down A
12800 up A
13500 down CapsLock
13600 up CapsLock
15000 down D
15500 up D
15600 down CapsLock
15700 up CapsLock
17500 down W
17900 up W
19000 down CapsLock
19100 up CapsLock
KEYS

trim() {
  local text=$1
  text=${text#"${text%%[![:space:]]*}"}
  printf '%s' "${text%"${text##*[![:space:]]}"}"
}

# What is wrong with the row being played, a line each, said after its name.
problems=""
problem() { problems+="  $*"$'\n'; }
problem_file() { problems+=$(sed 's/^/    /' "$1")$'\n'; }

# Each part of `says` in exactly one line of the runner's standard error, and no line that is
# neither one of them nor one that every duel has.
check_says() {
  local side=$1 err=$2 says=$3 part count line known alternative
  local -a parts=()
  if [ "$says" != "-" ]; then
    while IFS= read -r part; do parts+=("$(trim "$part")"); done <<< "${says// ; /$'\n'}"
  fi
  # A part may name lines that are all true of the fault, "A ~ B": one of them must be there.
  local -a alternatives patterns
  for part in "${parts[@]}"; do
    patterns=()
    IFS=$'\n' read -r -d '' -a alternatives <<< "${part// ~ /$'\n'}" || true
    for alternative in "${alternatives[@]}"; do patterns+=(-e "$(trim "$alternative")"); done
    count=$(grep -cF "${patterns[@]}" -- "$err")
    [ "$count" -eq 1 ] || problem "$side: '$part' in $count lines, not in one"
  done
  local usual='^pojedynek-headless: (waiting for the other player on port |joining |connected to '
  usual+='|connected: |the input delay is now )|^stopped at [0-9]+ ms$'
  while IFS= read -r line; do
    known=0
    grep -qE "$usual" <<< "$line" && known=1
    for part in "${parts[@]}"; do
      IFS=$'\n' read -r -d '' -a alternatives <<< "${part// ~ /$'\n'}" || true
      for alternative in "${alternatives[@]}"; do
        [[ "$line" == *"$(trim "$alternative")"* ]] && known=1
      done
    done
    [ $known -eq 1 ] || problem "$side: a line more: $line"
  done < "$err"
}

# "input delay 50 ms, round trip 0.1 ms", as the runner chose and measured them.
delay_of() {
  sed -n 's/.*connected: the [a-z]* player, \(input delay [0-9]* ms\) (round trip \([0-9.]*\) ms)/'\
'\1, round trip \2 ms/p' "$1"
}

run_row() {
  local name=$1 setup=$2 until=$3 within=$4 want_left=$5 want_right=$6 says_left=$7 says_right=$8
  local dir=$work/$name kind rest
  mkdir -p "$dir"
  problems=""
  read -r kind rest <<< "$setup"
  local -a args=()
  read -r -a args <<< "${rest:-}"
  local data_left=$data data_right=$data
  if [ "$kind" = data-left ] || [ "$kind" = data-right ]; then
    # One byte of one file changed, in a copy of the data folder.
    cp -r "$data" "$dir/data"
    "$python" -c 'import sys
path = sys.argv[1]
b = bytearray(open(path, "rb").read())
b[len(b) // 2] = (b[len(b) // 2] + 1) % 256
open(path, "wb").write(b)' "$dir/data/${args[0]}"
    if [ "$kind" = data-left ]; then data_left=$dir/data; else data_right=$dir/data; fi
  fi

  spawn timeout -s KILL "$within" "$headless" --data "$data_left" --host 0 \
    --keys "$work/left.keys" --until "$until" --frame-log "$dir/left.frames" \
    > /dev/null 2> "$dir/left.err"
  local left_pid=$! port=""
  if ! wait_value port "$dir/left.err" 's/.*waiting for the other player on port \([0-9]*\).*/\1/p'
  then
    echo "$name: FAILED: the opening runner said no port"
    return 1
  fi
  local join_port=$port proxy_pid="" stray
  if [ "$kind" = proxy ]; then
    spawn "$python" "$here/proxy.py" --to "$port" --stats "$dir/stats" "${args[@]}" \
      > "$dir/proxy.out" 2> "$dir/proxy.err"
    proxy_pid=$!
    if ! wait_value join_port "$dir/proxy.out" 's/^proxy listening on port \([0-9]*\)$/\1/p'; then
      echo "$name: FAILED: the proxy said no port:"
      sed 's/^/    /' "$dir/proxy.err"
      return 1
    fi
  elif [ "$kind" = strays ]; then
    # Each one is sent away, its connection closed, before the next comes; what the game
    # told it is what the game said.
    for stray in "${args[@]}"; do
      if ! "$python" "$here/stray.py" "$port" "$stray" > "$dir/stray-$stray.out" 2>&1; then
        problem "the $stray client was not sent away:"
        problem_file "$dir/stray-$stray.out"
      fi
      local told
      told=$(sed -n 's/^Refuse: //p' "$dir/stray-$stray.out")
      if [ -n "$told" ]; then
        local said="pojedynek-headless: refused a connection from 127.0.0.1: $told"
        grep -qxF "$said" "$dir/left.err" ||
          problem "the $stray client was told '$told', which the game did not say"
      elif [ "$stray" != garbage ]; then
        # A stream of garbage is past reading, and past answering; the others get a Refuse.
        problem "the $stray client was not told why"
      fi
    done
  fi
  spawn timeout -s KILL "$within" "$headless" --data "$data_right" \
    --join "127.0.0.1:$join_port" --keys "$work/right.keys" --until "$until" \
    --frame-log "$dir/right.frames" > /dev/null 2> "$dir/right.err"
  local right_pid=$!

  # Each runner ends within its row's time, or timeout kills it (exit status 137).
  local status_left status_right
  if [ "$want_left" -eq 143 ]; then
    # The opening machine refused the other and waits on: stopped once the other has ended.
    wait_exit "$right_pid" $((within + 10))
    status_right=$?
    kill -TERM "$left_pid" 2> /dev/null
  fi
  wait_exit "$left_pid" $((within + 10))
  status_left=$?
  if [ "$want_left" -ne 143 ]; then
    wait_exit "$right_pid" $((within + 10))
    status_right=$?
  fi
  if [ -n "$proxy_pid" ]; then
    # The proxy goes once both ends have gone.
    wait_exit "$proxy_pid" 10 > /dev/null
    if [ $? -eq 255 ]; then
      problem "the proxy did not end"
      kill "$proxy_pid" 2> /dev/null
      wait_exit "$proxy_pid" 10 > /dev/null
    fi
  fi

  local side status want
  for side in left right; do
    status=$status_left want=$want_left
    [ $side = left ] || status=$status_right want=$want_right
    if [ "$status" -eq 137 ]; then
      problem "$side: still running after $within s (killed)"
    elif [ "$status" -ne "$want" ]; then
      problem "$side: exit status $status, expected $want"
    fi
  done
  check_says left "$dir/left.err" "$says_left"
  check_says right "$dir/right.err" "$says_right"
  if [ "$want_left" -eq 124 ] && [ "$want_right" -eq 124 ]; then
    if [ ! -s "$dir/left.frames" ] || ! cmp -s "$dir/left.frames" "$dir/right.frames"; then
      problem "the two machines' frame logs differ:"
      problems+=$(diff "$dir/left.frames" "$dir/right.frames" | head -6 | sed 's/^/    /')$'\n'
    fi
  fi
  if [ "$kind" = data-left ] || [ "$kind" = data-right ]; then
    for side in left right; do
      [ ! -s "$dir/$side.frames" ] ||
        problem "$side: played although the data differ ($(wc -l < "$dir/$side.frames") pictures)"
    done
  fi
  # A line that got worse: both machines follow it, to the same delay, enough for its way (a
  # round trip of 500 ms: half of it and the margin, 300 ms; 290 ms where it was measured a
  # little short).
  if [[ $setup == *"--fault slower:250"* ]]; then
    local followed_left followed_right
    followed_left=$(sed -n 's/.*the input delay is now \([0-9]*\) ms.*/\1/p' "$dir/left.err" | tail -1)
    followed_right=$(sed -n 's/.*the input delay is now \([0-9]*\) ms.*/\1/p' "$dir/right.err" | tail -1)
    if [ -z "$followed_left" ] || [ "$followed_left" != "$followed_right" ] ||
       [ "$followed_left" -lt 290 ]; then
      problem "the delay did not follow the slower line: left ${followed_left:-none}, right ${followed_right:-none} ms"
    fi
  fi
  local fault
  fault=$(sed -n 's/.*--fault \([^ ]*\).*/\1/p' <<< "$setup")
  if [ -n "$fault" ] && ! grep -qF "proxy: fault $fault at picture" "$dir/proxy.err"; then
    problem "the proxy's fault never came"
  fi

  local figures
  figures="left: $(delay_of "$dir/left.err"); right: $(delay_of "$dir/right.err")"
  [ -n "$(delay_of "$dir/left.err")" ] || figures="no duel"
  if [ -s "$dir/stats" ] && [ "$want_left" -eq 124 ]; then
    # Bytes a second of the PC's clock each way, the handshake left out, on the whole and in
    # the busiest second: the goal is below 2 kB a second.
    local way total handshake peak rate
    while read -r way _ total _ handshake _ peak; do
      rate=$(((total - handshake) * 1000 / until))
      figures+="; $way $rate bytes/s, $peak in the busiest second"
      [ "$peak" -lt 2048 ] || problem "$way: $peak bytes in one second, not below 2048"
    done < "$dir/stats"
  fi
  if [ -n "$problems" ]; then
    echo "$name: FAILED ($setup)"
    printf '%s' "$problems"
    for f in left.err right.err proxy.err; do
      [ -s "$dir/$f" ] && { echo "  $f:"; sed 's/^/    /' "$dir/$f"; }
    done
    return 1
  fi
  echo "$name: ok ($figures)"
}

failed=0
while IFS='|' read -r name setup until within want_left want_right says_left says_right; do
  name=$(trim "$name")
  [ -z "$name" ] || [[ "$name" == \#* ]] && continue
  if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " == *" $name "* ]]; then continue; fi
  run_row "$name" "$(trim "$setup")" "$(trim "$until")" "$(trim "$within")" \
    "$(trim "$want_left")" "$(trim "$want_right")" "$(trim "$says_left")" \
    "$(trim "$says_right")" || failed=1
done < "$table"
exit $failed
