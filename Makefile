# Two commands do everything on a fresh Debian machine:
#   make demo   installs what is missing, builds, and renders a demo signal
#   make test   installs what is missing, builds, and runs every test
#               (the Windows builds under wine included)
#   make test-linux   the same without the Windows tool chain and tests
#   make dist   builds the release folder dist/, zipped once per platform
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# VAMBRIX_SKIP_WINDOWS=1 leaves out the Windows tool chain, builds and tests.
ifneq ($(VAMBRIX_SKIP_WINDOWS),)
WINDOWS := OFF
else
WINDOWS := ON
endif

.PHONY: deps build demo test test-linux dist bench clean

deps:
	bash cmake/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVAMBRIX_BUILD_WINDOWS=$(WINDOWS)
	cmake --build $(BUILD) -j $(JOBS)

# The demo needs neither the Windows tool chain nor the plug-in hosts.
demo:
	VAMBRIX_SKIP_WINDOWS=1 VAMBRIX_SKIP_HOSTS=1 bash cmake/install-deps.sh
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVAMBRIX_BUILD_WINDOWS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target vambrix
	bash tools/demo.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-linux:
	VAMBRIX_SKIP_WINDOWS=1 $(MAKE) test

dist: build
	cmake --build $(BUILD) --target dist

bench: deps
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DVAMBRIX_BUILD_BENCH=ON -DVAMBRIX_BUILD_WINDOWS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS) --target vambrix_bench renderer_bench refresh_bench stream_bench vambrix_bench_fixed
	$(BUILD)-bench/bench/vambrix_bench
	$(BUILD)-bench/bench/renderer_bench
	$(BUILD)-bench/bench/stream_bench
	$(BUILD)-bench/bench/refresh_bench

clean:
	rm -rf $(BUILD) $(BUILD)-bench
