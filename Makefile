# Two commands do everything on a fresh Debian 12 machine:
#   make play   builds the game and starts it
#   make test   builds everything and runs every test (the browser tests of the web
#               version included)
# and one more for the web version: make web builds it and serves it on 127.0.0.1.
#   make install   builds the game and installs it under PREFIX (default /usr/local; the
#                  programs into PREFIX/games, DESTDIR honoured)
#   make package   builds the Debian package (.deb) into $(BUILD)
# Both install the Debian packages they need first (see scripts/ensure-packages.sh).

JOBS ?= $(shell nproc)
BUILD ?= build
BUILD_SAN ?= build-sanitize
BUILD_RELEASE ?= build-release

PLAY_PACKAGES = g++ cmake make libpng-dev zlib1g-dev libsdl2-dev
TEST_PACKAGES = $(PLAY_PACKAGES) libgtest-dev libbenchmark-dev python3 xvfb xauth xdotool x11-apps \
                clang libclang-rt-14-dev dpkg-dev lintian desktop-file-utils appstream x11-utils \
                nodejs node-ws $(CLUSTER_PACKAGES) $(LINT_PACKAGES)
LINT_PACKAGES = clang-format clang-tidy shellcheck python3
# A cluster of relays behind HAProxy, sharing their limits in Redis (make relay-cluster, its tests).
CLUSTER_PACKAGES = nodejs node-ws haproxy redis-server node-redis
PACKAGE_PACKAGES = $(PLAY_PACKAGES) dpkg-dev
PREFIX ?= /usr/local

.PHONY: play test lint build build-sanitize deps-play deps-test deps-lint data bench clean install \
        package deps-package relay-cluster

play: deps-play
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOJEDYNEK_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS) --target pojedynek pojedynek-headless
	@if [ -x $(BUILD)/pojedynek ]; then cd data && ../$(BUILD)/pojedynek; \
	 else cd data && ../$(BUILD)/pojedynek-headless --until 60000; fi

# Warnings are errors in the developers' builds (POJEDYNEK_WERROR), and three builds see them:
# RelWithDebInfo with g++ (its tests run), Release with g++ (-O3 sees other warnings; built,
# its tests not run) and Debug with clang++ and the sanitizers (its tests run again).
test: deps-test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOJEDYNEK_BENCH=ON \
	      -DPOJEDYNEK_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)
	$(MAKE) lint
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure
	cmake -S . -B $(BUILD_RELEASE) -DCMAKE_BUILD_TYPE=Release -DPOJEDYNEK_WERROR=ON
	cmake --build $(BUILD_RELEASE) -j $(JOBS)
	@# A sanitizer build made by g++ before is started afresh: cmake forgets every option
	@# when the compiler of a configured folder changes.
	@if [ -f $(BUILD_SAN)/CMakeCache.txt ] && \
	    ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$$' $(BUILD_SAN)/CMakeCache.txt; then \
	  rm -rf $(BUILD_SAN); fi
	cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	      -DPOJEDYNEK_SANITIZE=ON -DPOJEDYNEK_BENCH=OFF -DPOJEDYNEK_WERROR=ON
	cmake --build $(BUILD_SAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(BUILD_SAN) -j $(JOBS) --output-on-failure -LE no-sanitize
	@if [ -x fuzz/run.sh ]; then fuzz/run.sh 10; fi
	$(MAKE) test-web

# The house style: clang-format, clang-tidy and shellcheck (scripts/lint.sh); make test runs it
# too. scripts/lint.sh --format puts the C++ files in the house format.
lint: deps-lint
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	scripts/lint.sh $(BUILD)

deps-lint:
	@scripts/ensure-packages.sh $(LINT_PACKAGES)

deps-play:
	@scripts/ensure-packages.sh $(PLAY_PACKAGES)

deps-test:
	@scripts/ensure-packages.sh $(TEST_PACKAGES)

install: deps-play
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target pojedynek pojedynek-headless duelsim pojedynek-icons \
	      pojedynek-dist
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

package: deps-package
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target pojedynek pojedynek-headless duelsim pojedynek-icons \
	      pojedynek-dist
	cd $(BUILD) && cpack -G DEB

deps-package:
	@scripts/ensure-packages.sh $(PACKAGE_PACKAGES)

# N relays (4 by default) behind HAProxy on one port, with Redis for their shared limits, all
# on 127.0.0.1 and ports the system picks (docs/relay.md); it says where, Ctrl+C stops it.
N ?= 4
relay-cluster:
	@scripts/ensure-packages.sh $(CLUSTER_PACKAGES)
	node scripts/relay_cluster.mjs --relays $(N)

# Regenerates the released data files and their previews from tools/assets.
data: deps-play
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS) --target pojedynek-assets
	$(BUILD)/tools/assets/pojedynek-assets data --previews docs/art

bench: deps-test
	cmake -S . -B $(BUILD_RELEASE) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_RELEASE) -j $(JOBS)
	@for b in $(BUILD_RELEASE)/bench/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_RELEASE)

# The web version (web/web.mk): make web, make test-web.
-include web/web.mk
