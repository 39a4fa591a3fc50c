#!/usr/bin/env bash
# Shows: cmake --install into a DESTDIR gives the whole tree (programs in games/, data, menu
# entry, icons, metainfo, manual pages, the relay's module and systemd unit); the installed
# headless runner finds the installed data from any folder, and the installed relay its
# module and node's ws, also after the tree is moved; without the data it names the folders
# it looked in, in one line, and the game says its own message.
#   install_tree.sh BUILD_DIR
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
build=$1
fail=0
DESTDIR="$work/root" cmake --install "$build" --prefix /usr/local > "$work/install.log" ||
  { cat "$work/install.log"; exit 1; }
prefix="$work/root/usr/local"
has_every_file "$prefix" || fail=1
plays_from_elsewhere "$prefix/games/pojedynek-headless" || fail=1
relay_unit "$prefix/lib/systemd/system/pojedynek-relay.service" /usr/local/games/pojedynek-relay \
  "$prefix/games/pojedynek-relay" || fail=1
relay_unit "$prefix/lib/systemd/system/pojedynek-relay@.service" /usr/local/games/pojedynek-relay \
  "$prefix/games/pojedynek-relay" || fail=1
if command -v node > /dev/null; then
  relay_works "$prefix/games/pojedynek-relay" || fail=1
else
  echo "node is not installed: the installed relay was not run (apt-get install nodejs node-ws)"
fi

mkdir "$work/moved"
mv "$work/root" "$work/moved/somewhere else"
prefix="$work/moved/somewhere else/usr/local"
plays_from_elsewhere "$prefix/games/pojedynek-headless" || fail=1
if command -v node > /dev/null; then relay_listens "$prefix/games/pojedynek-relay" || fail=1; fi

# The data taken away: one line naming both folders, then the game's own word and status.
mv "$prefix/share/pojedynek" "$prefix/share/elsewhere"
mkdir "$work/empty"
(cd "$work/empty" && "$prefix/games/pojedynek-headless" --until 60000 > "$work/stdout" 2> "$work/stderr")
status=$?
want="pojedynek-headless: no data files in '.' or '$prefix/share/pojedynek' (--data DIR names the folder)"
if [ "$(cat "$work/stderr")" != "$want" ]; then
  echo "without data, standard error was:"; cat "$work/stderr"; echo "expected: $want"; fail=1
fi
if [ $status -ne 0 ] || ! cmp -s "$scenarios/start_changed_fifth_file.out" "$work/stdout"; then
  echo "without data: exit status $status, expected 0 and the game's message on its files:"
  cat "$work/stdout"; fail=1
fi
exit $fail
