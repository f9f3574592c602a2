# Two commands do everything on a fresh Debian machine:
#   make demo   installs what is missing, builds, and renders a demo signal
#   make test   installs what is missing, builds, and runs every test
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: deps build demo test bench clean

deps:
	bash cmake/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	bash tools/demo.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DVAMBRIX_BUILD_BENCH=ON
	cmake --build $(BUILD)-bench -j $(JOBS) --target vambrix_bench
	$(BUILD)-bench/bench/vambrix_bench

clean:
	rm -rf $(BUILD) $(BUILD)-bench
