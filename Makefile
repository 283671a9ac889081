# The two set-up commands: `make demo` (the daemon on a simulated board) and `make check`.
# Both install what is missing first. A thin layer over CMake.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE := build/release
CHECK := build/check
WINDOWS := build/windows
# Vigilor is cross-compiled with MinGW-w64 and tested under Wine inside Xvfb.
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 \
	fonts-wine xvfb xauth python3 python3-pil fonts-wqy-microhei

.PHONY: demo demo-vigilor check bench deps native-deps release vigilor clean

deps:
	@tools/install-deps.sh $(WINDOWS_PACKAGES)

native-deps:
	@tools/install-deps.sh

release: native-deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DWATCHDOG_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS)

demo: release
	tools/demo.sh $(RELEASE)

check: deps
	cmake -S . -B $(CHECK) -DCMAKE_BUILD_TYPE=Debug -DWATCHDOG_SANITIZE=ON -DWATCHDOG_BENCH=OFF
	cmake --build $(CHECK) -j $(JOBS)
	cmake -S . -B $(WINDOWS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		-DCMAKE_BUILD_TYPE=Release -DWATCHDOG_NATIVE_BUILD=$(CURDIR)/$(CHECK)
	cmake --build $(WINDOWS) -j $(JOBS)
	cd $(CHECK) && ctest --output-on-failure -j $(JOBS)
	cd $(WINDOWS) && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j $(JOBS)

# Vigilor.exe alone, for Windows or for Wine: build/windows/windows/ui/Vigilor.exe
vigilor: deps
	cmake -S . -B $(WINDOWS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		-DCMAKE_BUILD_TYPE=Release
	cmake --build $(WINDOWS) -j $(JOBS) --target Vigilor

# Vigilor.exe under Wine against the simulated board: board events and a screenshot.
demo-vigilor: release vigilor
	tools/demo-vigilor.sh $(RELEASE) $(WINDOWS)

bench: release
	$(RELEASE)/bench/daemon_bench $(RELEASE)

clean:
	rm -rf build demo
