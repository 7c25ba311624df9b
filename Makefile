# The two commands a newcomer needs: `make demo` and `make test`.
BUILD      ?= build
DEMO_BUILD ?= build-demo
ASAN_BUILD ?= build-asan
PREFIX     ?= /usr/local
DESTDIR    ?=
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

# cmake's own progress lines are what a build shows; the directory lines of
# every nested make are noise.
MAKEFLAGS += --no-print-directory

.PHONY: all deps-demo deps-test build demo-build demo test test-fast test-release sanitize install uninstall deb \
        bench fuzz fuzz-build fuzz-smoke screenshots clean

all: build

# One list of Debian packages, checked (and installed as root) before the work.
deps-demo:
	@./tools/deps.sh demo

deps-test:
	@./tools/deps.sh test

build:
	@command -v cmake >/dev/null || { echo "cmake is missing: install the Debian package cmake"; exit 1; }
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The programs alone, no tests: what `make demo`, `make install` and
# `make deb` need, in a folder of its own.
demo-build:
	@command -v cmake >/dev/null || { echo "cmake is missing: install the Debian package cmake"; exit 1; }
	cmake -S . -B $(DEMO_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(DEMO_BUILD) -j $(JOBS)

demo: deps-demo
	$(MAKE) demo-build
	./examples/demo.sh $(DEMO_BUILD)

# Every test, in the normal build, again under address and undefined-behaviour
# sanitizers, and again in the Release build that the bench measures.
test: deps-test
	$(MAKE) test-fast sanitize fuzz-smoke test-release

test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS)

# Fuzz targets (clang with libFuzzer); `make fuzz FUZZ_SECONDS=600` for a long run.
fuzz-build:
	@command -v clang++ >/dev/null || { echo "clang is missing: install the Debian package clang"; exit 1; }
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	./fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# A few seconds of each target: what CI runs.
fuzz-smoke: fuzz-build
	./fuzz/run.sh $(FUZZ_BUILD) 3

# Benchmarks against the peers, on a Release build of its own (link-time
# optimised). PGO=1 first builds it instrumented, trains it on a short run of
# the bench's own inputs, then builds it again with that profile.
RELEASE_BUILD ?= build-release
# test-release and the plain bench configure the same folder with the same
# flags, so that either reuses what the other compiled.
RELEASE_CONFIGURE = cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="" -DCMAKE_EXE_LINKER_FLAGS="" $(CMAKE_FLAGS)
test-release:
	$(RELEASE_CONFIGURE) -DBUILD_TESTING=ON >/dev/null
	cmake --build $(RELEASE_BUILD) -j $(JOBS)
	cd $(RELEASE_BUILD) && ctest --output-on-failure -j $(JOBS)

PGO ?= 0
PGO_TRAINING = RUNS=1 MEGABYTES=20 TREE_RUNS=1 CHAIN_RUNS=3 IDLE_RUNS=0
# The code is generated at link time, so the link takes the flags too. With a
# profile, GCC 12 sees string copies of impossible lengths in what it inlines
# (stringop false positives); the other builds keep that warning.
PGO_USE = -fprofile-use -fprofile-partial-training -Wno-missing-profile -Wno-coverage-mismatch -Wno-stringop-overflow
bench:
ifeq ($(PGO),1)
	find $(RELEASE_BUILD) -name '*.gcda' -delete 2>/dev/null || true
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	  -DCMAKE_CXX_FLAGS="-fprofile-generate" -DCMAKE_EXE_LINKER_FLAGS="-fprofile-generate" $(CMAKE_FLAGS) >/dev/null
	cmake --build $(RELEASE_BUILD) -j $(JOBS)
	$(PGO_TRAINING) ./bench/run.sh $(RELEASE_BUILD) >/dev/null
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	  -DCMAKE_CXX_FLAGS="$(PGO_USE)" -DCMAKE_EXE_LINKER_FLAGS="$(PGO_USE)" $(CMAKE_FLAGS) >/dev/null
else
	$(RELEASE_CONFIGURE) -DBUILD_TESTING=OFF >/dev/null
endif
	cmake --build $(RELEASE_BUILD) -j $(JOBS)
	./bench/run.sh $(RELEASE_BUILD)

# The README's pictures of the screens (doc/screens/), from headless runs.
screenshots: build
	./tools/screenshots.sh $(BUILD)

# PREFIX/lib/<suite>/ holds the programs, the stand-ins and dispset.cfg;
# PREFIX/bin gets links to the four programs and appfiles; compressed manual
# pages in PREFIX/share/man/man1; the copyright, the changelog and the example
# in PREFIX/share/doc/<suite>. Binaries are stripped.
install: deps-demo
	$(MAKE) demo-build
	./tools/install.sh $(DEMO_BUILD) "$(PREFIX)" "$(DESTDIR)"

# Removes what `make install` with the same PREFIX and DESTDIR wrote, and the
# folders it made once they are empty (it noted them in the demo build folder).
uninstall:
	./tools/uninstall.sh $(DEMO_BUILD) "$(PREFIX)" "$(DESTDIR)"

# A Debian package of the same layout under /usr, in the demo build folder.
deb: deps-demo
	$(MAKE) demo-build
	cd $(DEMO_BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(DEMO_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
