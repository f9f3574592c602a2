# Two commands do everything on a fresh Debian machine (./setup installs
# make first where it is missing, then runs these):
#   make demo   installs what is missing, builds, and renders a demo signal
#   make test   installs what is missing, builds, and runs every test
#               (the Windows builds under wine included)
#   make test-linux   the same without the Windows tool chain and tests
#   make install      installs vambrix, the plug-ins, presets and manual
#                     page under PREFIX (/usr/local; DESTDIR stages)
#   make deb    builds dist/vambrix_VERSION_ARCH.deb
#   make dist   builds the release folder dist/, zipped once per platform
#               (the Windows one only where the mingw-w64 tool chain is)
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

# What each configure asks for, every time (a value left in the build
# folder's cache from an earlier command never decides): make test builds
# and tests the Windows builds and the checking builds (fuzzers, sanitizer
# build); make demo, install, deb and dist need the Linux build alone.
# VAMBRIX_SKIP_WINDOWS=1 (or WINDOWS=OFF) leaves the Windows tool chain,
# builds and tests out of make test.
ifneq ($(VAMBRIX_SKIP_WINDOWS),)
WINDOWS ?= OFF
else
WINDOWS ?= ON
endif
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
LINUX_ONLY = -DVAMBRIX_BUILD_WINDOWS=OFF -DVAMBRIX_BUILD_CHECKS=OFF
# make install and make deb need only the Linux targets, which every
# configuration builds: a build folder configured already (by make test,
# say) is used as it is.
CONFIGURE_FOR_LINUX = $(if $(wildcard $(BUILD)/CMakeCache.txt),@echo "using $(BUILD) as it is configured",$(CONFIGURE) $(LINUX_ONLY))
# The install script reads its own switches.
DEPS_ENV = $(if $(filter OFF,$(WINDOWS)),VAMBRIX_SKIP_WINDOWS=1)

# make dist makes the Windows release only where its tool chain is installed.
MINGW = $(shell command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v i686-w64-mingw32-g++-posix >/dev/null && echo ON)
DIST_WINDOWS = $(if $(filter ON,$(WINDOWS)),$(if $(MINGW),ON,OFF),OFF)

.PHONY: deps build demo test test-linux linux-deps install deb dist bench bench-deps clean

deps:
	$(DEPS_ENV) bash cmake/install-deps.sh

build: deps
	$(CONFIGURE) -DVAMBRIX_BUILD_WINDOWS=$(WINDOWS) -DVAMBRIX_BUILD_CHECKS=ON
	cmake --build $(BUILD) -j $(JOBS)

# The demo needs neither the Windows tool chain nor the plug-in hosts.
demo:
	VAMBRIX_SKIP_WINDOWS=1 VAMBRIX_SKIP_HOSTS=1 bash cmake/install-deps.sh
	$(CONFIGURE) $(LINUX_ONLY)
	cmake --build $(BUILD) -j $(JOBS) --target vambrix
	bash cli/demo.sh $(BUILD)

test: build
	cd $(BUILD) && { ctest --output-on-failure -j $(JOBS) --output-junit $(abspath $(BUILD))/Testing/junit.xml; \
	  status=$$?; bash $(CURDIR)/cmake/skip-reasons.sh $(abspath $(BUILD))/Testing/junit.xml; exit $$status; }

test-linux:
	$(MAKE) test WINDOWS=OFF

# Installing and releasing need the Linux build alone: no plug-in hosts,
# and the Windows tool chain only where it is already there.
linux-deps:
	VAMBRIX_SKIP_WINDOWS=1 VAMBRIX_SKIP_HOSTS=1 bash cmake/install-deps.sh

install: linux-deps
	$(CONFIGURE_FOR_LINUX)
	cmake --build $(BUILD) -j $(JOBS) --target installable
	cmake --install $(BUILD) --prefix $(PREFIX)

deb: linux-deps
	$(CONFIGURE_FOR_LINUX)
	cmake --build $(BUILD) -j $(JOBS) --target deb

dist: linux-deps
	$(if $(MINGW),,@echo "make dist: no mingw-w64 tool chain here (./setup test installs it): the Linux release alone")
	$(CONFIGURE) -DVAMBRIX_BUILD_WINDOWS=$(DIST_WINDOWS) -DVAMBRIX_BUILD_CHECKS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target dist

# The benchmarks' own packages (the peers they are timed beside) with the rest.
bench-deps:
	$(DEPS_ENV) VAMBRIX_BENCH=1 bash cmake/install-deps.sh

bench: bench-deps
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DVAMBRIX_BUILD_BENCH=ON $(LINUX_ONLY)
	cmake --build $(BUILD)-bench -j $(JOBS) --target vambrix vambrix_bench ceiling_bench meter_modes_bench renderer_bench report_overhead refresh_bench stream_bench loudness_target_bench ceiling_distortion vambrix_bench_fixed
	$(BUILD)-bench/bench/vambrix_bench
	$(BUILD)-bench/bench/ceiling_bench
	$(BUILD)-bench/bench/meter_modes_bench
	$(BUILD)-bench/bench/renderer_bench
	$(BUILD)-bench/bench/report_overhead
	$(BUILD)-bench/bench/stream_bench
	$(BUILD)-bench/bench/refresh_bench
	$(BUILD)-bench/bench/loudness_target_bench
	$(BUILD)-bench/bench/ceiling_distortion
	cmake --build $(BUILD)-bench --target bench-instructions

clean:
	rm -rf $(BUILD) $(BUILD)-bench
