#!/usr/bin/env bash
# Shows: the Debian package builds with CPack, passes lintian without errors, its menu entry
# passes desktop-file-validate and its metainfo appstreamcli, it depends on node and its ws
# for the relay, and its relay's systemd unit runs /usr/games/pojedynek-relay; unpacked with
# dpkg-deb -x (never installed) its programs run from any folder and find the packaged data,
# and its relay its module.
#   package.sh BUILD_DIR
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
build=$1
for tool in cpack dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli; do
  if ! command -v "$tool" > /dev/null; then
    echo "skipped: $tool is not installed (apt-get install dpkg-dev lintian desktop-file-utils appstream)"
    exit 77
  fi
done
fail=0
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/pojedynek_*.deb)
[ -f "$deb" ] || { echo "no package:"; cat "$work/cpack.log"; exit 1; }

# lintian fails on errors by default; warnings and notes are shown but allowed.
lintian --tag-display-limit 0 "$deb" > "$work/lintian.log" 2>&1
status=$?
if [ $status -ne 0 ] || grep -q '^E: ' "$work/lintian.log"; then
  echo "lintian, exit status $status:"; cat "$work/lintian.log"; fail=1
fi
grep '^W: ' "$work/lintian.log"

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/pojedynek.desktop" || fail=1
appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.example.pojedynek.metainfo.xml" \
  > "$work/appstream.log" 2>&1 || { cat "$work/appstream.log"; fail=1; }

fields=$(dpkg-deb -f "$deb" Package Version Architecture Section Depends)
for want in "Package: pojedynek" "Architecture: $(dpkg --print-architecture)" "Section: games" \
            "libsdl2-2.0-0" "libpng16-16" "nodejs (>= 18)" "node-ws (>= 8)"; do
  grep -qF "$want" <<< "$fields" || { echo "control lacks '$want':"; echo "$fields"; fail=1; }
done

has_every_file "$work/root/usr" || fail=1
plays_from_elsewhere "$work/root/usr/games/pojedynek-headless" || fail=1
if ! "$work/root/usr/games/duelsim" --help > "$work/duelsim.txt" ||
   ! grep -q "duelsim trace" "$work/duelsim.txt"; then
  echo "the packaged duelsim did not run"; fail=1
fi
relay_unit "$work/root/usr/lib/systemd/system/pojedynek-relay.service" /usr/games/pojedynek-relay \
  "$work/root/usr/games/pojedynek-relay" || fail=1
relay_unit "$work/root/usr/lib/systemd/system/pojedynek-relay@.service" /usr/games/pojedynek-relay \
  "$work/root/usr/games/pojedynek-relay" || fail=1
if command -v node > /dev/null; then relay_listens "$work/root/usr/games/pojedynek-relay" || fail=1; fi
exit $fail
