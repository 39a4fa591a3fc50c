# shellcheck shell=bash
# Shared by the window tests: runs the calling script again inside its own Xvfb, or skips it
# (exit status 77) when the tools for that are missing, then gives it tests/support/lib.sh
# ($work, spawn, wait_for, wait_exit...). Source it first thing:
#   source "$(dirname "$0")/lib.sh" SERVER_NUMBER "$@"
# Each script passes its own server number, so that tests running side by side do not race
# for the same display. SDL is held to X11: left to choose, it now and then fell back to its
# invisible offscreen driver on a loaded machine, and the test then found no window.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck disable=SC2034  # used by the scripts that source this file
xwin="$here/xwin.py"
if [ -z "${WINDOW_TEST_UNDER_XVFB:-}" ]; then
  server=$1; shift
  for tool in xvfb-run Xvfb xauth xdotool python3; do
    if ! command -v "$tool" > /dev/null; then
      echo "skipped: $tool is not installed (apt-get install xvfb xauth xdotool python3)"
      exit 77
    fi
  done
  WINDOW_TEST_UNDER_XVFB=1 SDL_VIDEODRIVER=x11 exec xvfb-run -a -n "$server" -s "-screen 0 1280x1024x24 -nolisten tcp" \
    bash "$0" "$@"
fi
shift  # the server number

# The work folder, the programs started and the waits: what every shell test has.
# shellcheck source=../support/lib.sh
source "$here/../support/lib.sh"
