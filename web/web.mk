# The web version, taken in by the Makefile:
#   make web        builds the web version and serves its page's folder ($(WEB_BUILD)/site) on
#                   http://127.0.0.1:$(WEB_PORT)/, with the duel's relay on the same port
#                   (ws://127.0.0.1:$(WEB_PORT)/relay and TCP)
#   make test-web   builds it and the headless host, and runs the browser tests in headless
#                   Chromium and in headless Firefox ESR
# Both install the Debian packages they need first (scripts/ensure-packages.sh).

WEB_BUILD ?= build-web
WEB_SITE = $(WEB_BUILD)/site
WEB_PORT ?= 8080
# make web WEB_LISTEN=0.0.0.0:8080 exposes the page and the relay beyond this machine.
WEB_LISTEN ?=
WEB_PACKAGES = emscripten nodejs node-ws g++ libpng-dev
WEB_TEST_PACKAGES = $(WEB_PACKAGES) chromium firefox-esr g++ cmake make libpng-dev zlib1g-dev \
                    haproxy redis-server

.PHONY: web web-build test-web deps-web deps-test-web

deps-web:
	@scripts/ensure-packages.sh $(WEB_PACKAGES)

# Debian's nodejs comes without npm, NodeSource's with it; the npm package only where it lacks.
deps-test-web:
	@scripts/ensure-packages.sh $(WEB_TEST_PACKAGES)
	@command -v npm >/dev/null 2>&1 || scripts/ensure-packages.sh npm

web-build: deps-web
	JOBS=$(JOBS) web/build.sh $(WEB_BUILD)

web: web-build
	node web/serve.mjs $(WEB_SITE) $(WEB_PORT) $(if $(WEB_LISTEN),--listen $(WEB_LISTEN))

test-web: deps-test-web
	JOBS=$(JOBS) POJEDYNEK_WERROR=ON web/build.sh $(WEB_BUILD)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target pojedynek-headless
	POJEDYNEK_WEB_DIR=$(WEB_SITE) POJEDYNEK_HEADLESS=$(BUILD)/pojedynek-headless web/tests/run.sh
