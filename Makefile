# Two entry points: `make demo` and `make test` (see README.md). Both install
# missing Debian packages first when run as root, then configure and build.

JOBS ?= 2
CMAKE_FLAGS ?=

APT_PACKAGES := juce-modules-source lv2-dev libfftw3-dev libcjson-dev nlohmann-json3-dev \
	libgtest-dev libbenchmark-dev ninja-build cmake g++ clang libclang-rt-14-dev pkg-config \
	espeak-ng sox aubio-tools xvfb xauth fonts-dejavu-core \
	dpkg-dev lintian man-db binutils ardour

DEMO_IN := resources/audio/demo-voice.wav
DEMO_OUT := out/demo-quavel.wav
DEMO_PLOT := out/demo-quavel.png

.PHONY: all deps build demo test test-main test-daw test-asan test-tsan test-fuzz fuzz build-fuzz-targets bench \
	clean install uninstall deb

all: build

# Installs only what is missing, and only as root; otherwise just reports.
deps:
	@missing=""; \
	for p in $(APT_PACKAGES); do \
		dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -z "$$missing" ]; then exit 0; fi; \
	if [ "$$(id -u)" = 0 ]; then \
		echo "Installing:$$missing"; \
		apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	else \
		echo "Missing Debian packages (run as root to install them):$$missing"; \
	fi

build/build.ninja:
	cmake -S . -B build -G Ninja $(CMAKE_FLAGS)

build: deps build/build.ninja
	cmake --build build -j $(JOBS)

# Only what the demo needs: the renderer and the plug-in (`make test` builds
# the test programs).
demo: deps build/build.ninja
	cmake --build build -j $(JOBS) --target quavel-demo
	@mkdir -p out
	build/tools/quavel-render $(DEMO_IN) $(DEMO_OUT) --plot $(DEMO_PLOT)
	@echo "Rendered $(DEMO_IN) -> $(CURDIR)/$(DEMO_OUT)"
	@echo "Picture of the correction: $(CURDIR)/$(DEMO_PLOT)"

# Everything: the main tree, the engine under AddressSanitizer and
# UndefinedBehaviorSanitizer, the engine host's hand-over under
# ThreadSanitizer, the engine with baseline vector copies only, and a short
# run of both fuzzers. All run even when one fails (-k); any failure fails
# the whole.
test: build
	$(MAKE) --no-print-directory -k test-main test-asan test-tsan test-baseline test-fuzz

# The window's tests (and the host test that opens the plug-ins' windows)
# need a display: without one, as on CI, they run under Xvfb.
XVFB_RUN := $(if $(DISPLAY),,xvfb-run -a -s "-screen 0 1280x1024x24")

test-main:
	cd build && $(XVFB_RUN) ctest --output-on-failure -j $(JOBS)

# The DAW tree alone (part of test-main): headless Ardour 7 hosts the built
# VST3 and LV2 (tests/daw/).
test-daw: build
	cd build && ctest --output-on-failure -j $(JOBS) -L daw

build-asan/build.ninja:
	cmake -S . -B build-asan -G Ninja -DQUAVEL_WITH_JUCE=OFF -DQUAVEL_SANITIZE=address

test-asan: build-asan/build.ninja
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# The framework-free tree with the baseline copies of the vector loops only
# (what a machine without AVX2 runs), and the check that both copies render
# the same samples.
build-baseline/build.ninja:
	cmake -S . -B build-baseline -G Ninja -DQUAVEL_WITH_JUCE=OFF -DQUAVEL_BASELINE_ONLY=ON

.PHONY: test-baseline
test-baseline: build-baseline/build.ninja
	cmake --build build-baseline -j $(JOBS)
	cd build-baseline && ctest --output-on-failure -j $(JOBS)

# A reduced framework library (only the engine host's modules) keeps this
# tree quick to build; only the stress tests are built and run here.
build-tsan/build.ninja:
	cmake -S . -B build-tsan -G Ninja -DQUAVEL_SANITIZE=thread -DQUAVEL_JUCE_MINIMAL=ON

test-tsan: build-tsan/build.ninja
	cmake --build build-tsan -j $(JOBS) --target quavel-host-stress quavel-handover-tests
	cd build-tsan && ctest --output-on-failure -L stress

# The fuzzers (preset reader, host state into a running engine) are built by
# clang in their own framework-free tree. `make test` gives each a short
# bounded run; `make fuzz` runs each for FUZZ_SECONDS.
FUZZ_SMOKE_SECONDS ?= 20
FUZZ_SECONDS ?= 300
FUZZ_TARGETS := quavel-fuzz-preset quavel-fuzz-state

build-fuzz/build.ninja:
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DQUAVEL_WITH_JUCE=OFF -DQUAVEL_FUZZ=ON

build-fuzz-targets: build-fuzz/build.ninja
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)

test-fuzz: build-fuzz-targets
	cmake -S . -B build-fuzz -DQUAVEL_FUZZ_SECONDS=$(FUZZ_SMOKE_SECONDS) >/dev/null
	cd build-fuzz && ctest --output-on-failure -L fuzz

fuzz: build-fuzz-targets
	cmake -S . -B build-fuzz -DQUAVEL_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	cd build-fuzz && ctest --output-on-failure -L fuzz

# Real-time factor of the engine and of the full host path on a minute of
# the demo voice.
bench: deps build/build.ninja
	cmake --build build -j $(JOBS) --target quavel-render
	@mkdir -p out
	sox $(DEMO_IN) out/bench-60s.wav repeat 11 trim 0 60
	build/tools/quavel-render out/bench-60s.wav --bench

# Installs the plug-ins, the standalone app (with its menu entry and icon),
# quavel-render and its manual page from the built tree. As root under PREFIX
# (lib/vst3, lib/lv2, bin, share); as another user under ~/.vst3, ~/.lv2 and
# ~/.local. DESTDIR is honoured. The install keeps the list of what it wrote
# in build/ (one list per place); `make uninstall`, with the same PREFIX and
# DESTDIR, removes exactly that.
PREFIX ?= /usr/local
ifeq ($(shell id -u),0)
INSTALL_LAYOUT := system
INSTALL_ROOT := $(abspath $(PREFIX))
else
INSTALL_LAYOUT := user
INSTALL_ROOT := $(HOME)
endif
INSTALL_DESTDIR := $(if $(DESTDIR),$(abspath $(DESTDIR)))
INSTALL_MANIFEST := $(CURDIR)/build/installed$(subst /,-,$(INSTALL_DESTDIR)$(INSTALL_ROOT)).cmake

install: build
	DESTDIR="$(INSTALL_DESTDIR)" cmake -DQUAVEL_INSTALL_LAYOUT=$(INSTALL_LAYOUT) \
		-DCMAKE_INSTALL_PREFIX="$(INSTALL_ROOT)" -DQUAVEL_INSTALL_MANIFEST="$(INSTALL_MANIFEST)" \
		-P build/cmake_install.cmake

uninstall:
	cmake -DQUAVEL_INSTALL_MANIFEST="$(INSTALL_MANIFEST)" -P cmake/QuavelUninstall.cmake

# The Debian package (under /usr), made from the built tree, into out/.
deb: build
	rm -rf build/deb && mkdir -p out
	cpack --config build/CPackConfig.cmake -B build/deb
	cp build/deb/quavel_*.deb out/
	@echo "Package: $$(ls $(CURDIR)/build/deb/quavel_*.deb | sed 's|.*/|$(CURDIR)/out/|')"

clean:
	rm -rf build build-asan build-tsan build-baseline build-fuzz out
