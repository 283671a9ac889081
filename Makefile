# The two set-up commands: `make demo` (the daemon on a simulated board) and `make check`.
# Both install what is missing first. A thin layer over CMake.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE := build/release
CHECK := build/check

.PHONY: demo check bench deps release clean

deps:
	@tools/install-deps.sh

release: deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DWATCHDOG_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS)

demo: release
	tools/demo.sh $(RELEASE)

check: deps
	cmake -S . -B $(CHECK) -DCMAKE_BUILD_TYPE=Debug -DWATCHDOG_SANITIZE=ON -DWATCHDOG_BENCH=OFF
	cmake --build $(CHECK) -j $(JOBS)
	cd $(CHECK) && ctest --output-on-failure -j $(JOBS)

bench: release
	$(RELEASE)/bench/daemon_bench $(RELEASE)

clean:
	rm -rf build demo
