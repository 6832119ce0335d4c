# The two commands of the README: `make demo` and `make test`. Each target
# installs the Debian packages it needs that are missing, and no more: one
# list per purpose.
BUILD_PACKAGES := cmake g++ make libcurl4-openssl-dev libssl-dev
DEMO_PACKAGES := python3
GOLDEN_PACKAGES := python3
TEST_PACKAGES := python3 python3-jsonschema googletest libgtest-dev openssl \
                 dbus gnome-keyring libsecret-tools nodejs \
                 bash-completion fish zsh mandoc man-db lintian dpkg-dev fakeroot
BENCH_PACKAGES := python3 libbenchmark-dev hyperfine jq curl
FUZZ_PACKAGES := clang libclang-rt-14-dev rapidjson-dev
PACKAGE_PACKAGES := dpkg-dev fakeroot
JOBS ?= 2
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 20

.PHONY: build test demo bench fuzz golden install uninstall package clean

build:
	@./scripts/install-deps $(BUILD_PACKAGES)
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF
	cmake --build build -j$(JOBS)

# The pinned SDK client in tests/mcp drives velmora-mcp. A Node.js that brings
# its own npm provides the npm package, so Debian's npm comes only when none is found.
# The tests labelled "mcp" (velmora-mcp's, whose reader thread and queue run
# beside the message loop) run once more in a ThreadSanitizer build of just
# the programs they drive.
test:
	@./scripts/install-deps $(BUILD_PACKAGES) $(TEST_PACKAGES) $(FUZZ_PACKAGES)
	@command -v npm >/dev/null || ./scripts/install-deps npm
	cd tests/mcp && npm ci --no-audit --no-fund
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_WERROR=ON
	cmake --build build-asan -j$(JOBS)
	cd build-asan && ctest --output-on-failure -j$(JOBS)
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON -DVELMORA_WERROR=ON
	cmake --build build-tsan -j$(JOBS) --target velmora velmora-mcp mcp_unit_tests
	./scripts/tsan-test build-tsan $(JOBS)
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(FUZZ_SECONDS)

demo: build
	@./scripts/install-deps $(DEMO_PACKAGES)
	./scripts/demo build/velmora

# Rewrites the golden files of what agents see from the Release build, for a
# change to the tool lists or the catalog that is meant; review the diff.
golden: build
	@./scripts/install-deps $(GOLDEN_PACKAGES)
	VELMORA_BIN=build/velmora VELMORA_MCP_BIN=build/velmora-mcp python3 tests/golden/golden_files.py --write

# `make install` records what it put under $(DESTDIR)$(PREFIX) in a manifest
# there, from the manifest of its own component; `make uninstall` with the
# same PREFIX and DESTDIR removes exactly those files, and the directories
# only velmora has once they are empty. Without the manifest it removes
# nothing and says so in one line.
INSTALL_RECORD := share/velmora/install_manifest.txt
install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)" --component velmora
	cmake -DACTION=record -DPREFIX="$(PREFIX)" -DDESTDIR="$(DESTDIR)" -DRECORD=$(INSTALL_RECORD) \
	      -DINSTALLED=build/install_manifest_velmora.txt -P cmake/install_manifest.cmake

uninstall:
	@test -f "$(DESTDIR)$(PREFIX)/$(INSTALL_RECORD)" || { echo "make uninstall: there is no install manifest \
	$(DESTDIR)$(PREFIX)/$(INSTALL_RECORD), so nothing is removed: nothing was installed into $(DESTDIR)$(PREFIX) \
	by make install, or it was uninstalled already; give the PREFIX and DESTDIR that make install was given." >&2; \
	exit 1; }
	cmake -DACTION=uninstall -DPREFIX="$(PREFIX)" -DDESTDIR="$(DESTDIR)" -DRECORD=$(INSTALL_RECORD) \
	      -P cmake/install_manifest.cmake

package: build
	@./scripts/install-deps $(PACKAGE_PACKAGES)
	cd build && cpack -G DEB

# VELMORA_BENCH_BEFORE=DIR (the build directory of an earlier commit) sets
# that build's figures beside each of these.
bench:
	@./scripts/install-deps $(BUILD_PACKAGES) $(BENCH_PACKAGES)
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON -DVELMORA_TESTS=OFF
	cmake --build build-bench -j$(JOBS)
	./scripts/bench build-bench

fuzz:
	@./scripts/install-deps $(BUILD_PACKAGES) $(FUZZ_PACKAGES)
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON -DVELMORA_SANITIZE=ON -DVELMORA_WERROR=ON -DVELMORA_TESTS=OFF
	cmake --build build-fuzz -j$(JOBS) --target decode_fuzz json_differential_fuzz run_fuzz mcp_fuzz
	./scripts/fuzz build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz
