# Tarnwick Multiplayer: set-up, build, play and test.
#   make run   - install what is missing, build, play
#   make test  - install what is missing, build, run every test (sanitizer build included)
#   make package - build the Debian packages build/package/tarnwick_*.deb (the game)
#                  and build/package/tarnwick-server_*.deb (the world server)

DEBS := build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev \
        libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libsdl2-mixer-dev libmodplug-dev \
        libenet-dev libcurl4-openssl-dev libmicrohttpd-dev libsqlite3-dev libpq-dev postgresql nginx \
        libcairo2-dev libpango1.0-dev libfontconfig-dev libx11-dev \
        libgtest-dev libgmock-dev libbenchmark-dev \
        fonts-comic-neue fonts-liberation2 xvfb xdotool x11-utils imagemagick curl \
        dpkg-dev desktop-file-utils appstream file man-db passwd adduser \
        iproute2 nftables lintian openbox

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: all deps build build-tests build-asan run test test-fast test-asan test-fuzz bench fuzz soak package clean

all: build

deps:
	@missing=""; for p in $(DEBS); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" != 0 ]; then SUDO=sudo; else SUDO=; fi; \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing; \
	fi

$(BUILD)/build.ninja: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# What a player needs: the game (with its pictures, music and icons) and the
# world high-score server it is started with. Tests and benchmarks are built
# only for `make test` and `make bench`.
GAME_TARGETS := tarnwick tarnwick-world

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target $(GAME_TARGETS)

build-tests: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)

run: build
	./tools/run-game.sh $(BUILD)

# Every test ends what it starts: a program of ours still running after the
# run (found by a mark in its environment) fails it (tools/no-leftovers.sh).
LEFTOVERS := $(CURDIR)/tools/no-leftovers.sh

# The internet lab's scenarios are real-time matches in network namespaces,
# mostly waiting: they run one after another beside the rest of the tests.
test-fast: build-tests
	cd $(BUILD) && $(LEFTOVERS) sh -c '\
	  ctest --output-on-failure -L internet > internet-tests.log 2>&1 & lab=$$!; \
	  ctest --output-on-failure -j $(JOBS) -LE internet; rest=$$?; \
	  wait $$lab; labs=$$?; cat internet-tests.log; [ $$rest = 0 ] && [ $$labs = 0 ]'

# The sanitizers play one seed of the chaos match (the normal build plays them
# all), and neither the end-to-end runs nor the internet lab (real-time
# matches between processes, played by the normal build) nor the fleet behind
# nginx (the normal build's).
test-asan: build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(LEFTOVERS) ctest --output-on-failure -j $(JOBS) -LE 'e2e|internet|fleet' -E 'Seeds/ChaosTest\..*/(1234|20261216)$$'

# Every fuzz target for about 30 seconds over its committed corpus.
test-fuzz: build
	FUZZ_JOBS=$(JOBS) ./tools/run-fuzz.sh $(FUZZ_BUILD) 30 $(BUILD)

test: test-fast test-asan test-fuzz

fuzz: build
	./tools/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(BUILD)

bench: build
	cmake --build $(BUILD) --target benchmarks
	./tools/run-bench.sh $(BUILD)

# The six-player chaos match for many seeds (SEEDS, default 50): how many held.
SEEDS ?= 50
soak: build-tests
	./tools/soak.sh $(BUILD) $(SEEDS)

# The Debian packages (dpkg-shlibdeps from dpkg-dev works out their dependencies).
package: build
	cd $(BUILD) && cpack

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
