# The two set-up commands: `make demo` (the daemon on a simulated board) and `make check`.
# Both install what is missing first. A thin layer over CMake.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE := build/release
CHECK := build/check
WINDOWS := build/windows
# Vigilor is cross-compiled with MinGW-w64 and tested under Wine inside Xvfb.
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 \
	fonts-wine xvfb xauth python3 python3-pil fonts-wqy-microhei nsis zip
# Building and checking the Debian package (dpkg-shlibdeps, man, logrotate, lintian; the
# unit's sandbox rated by systemd-analyze; the sample check run under its settings).
PACKAGING_PACKAGES := dpkg-dev man-db groff-base logrotate lintian systemd git
# The fault campaign (tools/campaign.py): Python, libfaketime for its clock steps, stress-ng to
# load the machine under the feed.
CAMPAIGN_PACKAGES := python3 faketime stress-ng
# The daemon's metrics checked by promtool and served by a real node_exporter.
FLEET_PACKAGES := prometheus prometheus-node-exporter
# The benchmark races the daemon against a pyserial keep-alive loop.
BENCH_PACKAGES := python3 python3-serial
# The fuzz targets, built with clang and libFuzzer; each runs this many seconds in `make fuzz`.
FUZZ := build/fuzz
FUZZ_SECONDS ?= 180
FUZZ_PACKAGES := clang libclang-rt-14-dev
DIST := build/dist
# Reproducible artefacts: every build from the same commit is dated by that commit (the .deb's
# files, the PE time stamp of Vigilor.exe), whatever the day it is built on.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
ifneq ($(SOURCE_DATE_EPOCH),)
export SOURCE_DATE_EPOCH
endif

.PHONY: demo demo-vigilor check bench fuzz campaign campaign-vigilor deps native-deps release vigilor \
	package dist clean

deps:
	@tools/install-deps.sh $(PACKAGING_PACKAGES) $(CAMPAIGN_PACKAGES) $(FLEET_PACKAGES) $(WINDOWS_PACKAGES)

native-deps:
	@tools/install-deps.sh $(PACKAGING_PACKAGES) $(CAMPAIGN_PACKAGES)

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

# Every fuzz target for FUZZ_SECONDS (3 minutes) each, from its checked-in corpus; the last line
# counts the runs and the findings (inputs that broke a target, kept in build/fuzz/findings).
fuzz:
	@tools/install-deps.sh $(FUZZ_PACKAGES)
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=Debug -DWATCHDOG_FUZZ=ON \
		-DWATCHDOG_SANITIZE=ON -DWATCHDOG_BENCH=OFF
	cmake --build $(FUZZ) -j $(JOBS) --target fuzz_targets
	tools/fuzz.sh $(FUZZ) $(FUZZ_SECONDS)

# Vigilor.exe alone, for Windows or for Wine: build/windows/windows/ui/Vigilor.exe
vigilor: deps
	cmake -S . -B $(WINDOWS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		-DCMAKE_BUILD_TYPE=Release
	cmake --build $(WINDOWS) -j $(JOBS) --target Vigilor

# The fault campaign: the real Vigilor.exe under Wine against simulated boards, HTTP servers
# and windows of its own, every scenario (about 20 minutes); prints one table.
campaign-vigilor: deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DWATCHDOG_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS) --target board_sim
	cmake -S . -B $(WINDOWS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		-DCMAKE_BUILD_TYPE=Release
	cmake --build $(WINDOWS) -j $(JOBS) --target Vigilor vigilor_drive target_window \
		restart_recorder
	python3 windows/tests/campaign.py --board-sim $(RELEASE)/tools/board_sim \
		--windows-build $(WINDOWS)

# Vigilor.exe under Wine against the simulated board: board events and a screenshot.
demo-vigilor: release vigilor
	tools/demo-vigilor.sh $(RELEASE) $(WINDOWS)

# The Debian package of uart_watchdog: build/release/uart-watchdog_*.deb
package: release
	cd $(RELEASE) && cpack -G DEB

# Everything to ship, in build/dist, each with its SHA-256 sum: the Debian package, the
# Windows installer, and a zip of Vigilor.exe with its README and LICENSE.
dist: package vigilor
	rm -rf $(DIST) && mkdir -p $(DIST)/zip
	cp $(RELEASE)/uart-watchdog_*.deb $(DIST)/
	makensis -V2 -DVIGILOR_EXE=$(CURDIR)/$(WINDOWS)/windows/ui/Vigilor.exe \
		-DOUTFILE=$(CURDIR)/$(DIST)/Vigilor-setup.exe packaging/windows/vigilor.nsi
	cp $(WINDOWS)/windows/ui/Vigilor.exe $(DIST)/zip/
	sed 's/$$/\r/' packaging/windows/README.txt > $(DIST)/zip/README.txt
	sed 's/$$/\r/' LICENSE > $(DIST)/zip/LICENSE.txt
	if [ -n "$$SOURCE_DATE_EPOCH" ]; then touch -d "@$$SOURCE_DATE_EPOCH" $(DIST)/zip/*; fi
	cd $(DIST)/zip && TZ=UTC zip -q -X -9 ../Vigilor.zip Vigilor.exe README.txt LICENSE.txt
	rm -rf $(DIST)/zip
	cd $(DIST) && for f in *.deb *.exe *.zip; do sha256sum "$$f" > "$$f.sha256"; done && \
		cat *.sha256 > SHA256SUMS && cat SHA256SUMS && ls -l

bench: release
	@tools/install-deps.sh $(BENCH_PACKAGES)
	$(RELEASE)/bench/daemon_bench $(RELEASE)

# The whole fault campaign against the release build (about 10 minutes); `make check` runs its
# short form.
campaign: release
	python3 tools/campaign.py --daemon $(RELEASE)/daemon/uart_watchdog --sim $(RELEASE)/tools/board_sim

clean:
	rm -rf build demo
