# The Debian package, built by CPack from the install rules (cmake/install.cmake):
#   cpack --config BUILD/CPackConfig.cmake -G DEB     (make package)
# The programs land in /usr/games, the rest under /usr/share (the relay's systemd unit under
# /usr/lib/systemd/system); the dependencies come from the shared libraries the programs use
# (dpkg-shlibdeps), and for the relay, which is JavaScript, node and its WebSocket package.
#
# CPack installs through the build's preinstall target, which by default builds every target
# first, one at a time: after make play that was the unit tests, minutes of it. make package
# (and make install) build what is installed beforehand, in parallel, so installing builds
# nothing more; with cpack by hand, build those targets (or the whole tree) first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pojedynek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Pojedynek team")
set(CPACK_PACKAGE_CONTACT "The Pojedynek team <autorzy@pojedynek.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sword duel for two, or against the computer")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE http://pojedynek.example.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "nodejs (>= 18), node-ws (>= 8)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Two fighters side by side on one screen, each driven by a person at the\n\
keyboard or by a computer opponent set by three percentages: attack, defence\n\
and approach. An options screen with a difficulty rating, an intro, five\n\
characters, gamepads, and all its text in Polish.\n\
.\n\
The package holds the game in a desktop window (pojedynek), the same game\n\
headless on virtual time for scripts and tests (pojedynek-headless), the\n\
duel rules without a screen for study and tuning (duelsim), and the relay\n\
where two machines meet for a duel over the network (pojedynek-relay, with a\n\
systemd unit for a server).")
include(CPack)
