# The two commands a newcomer needs: `make demo` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps-demo deps-test build demo test test-fast sanitize install bench fuzz fuzz-build fuzz-smoke screenshots clean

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

demo: deps-demo
	$(MAKE) build
	./examples/demo.sh $(BUILD)

# Every test, in the normal build and again under address and
# undefined-behaviour sanitizers.
test: deps-test
	$(MAKE) test-fast sanitize fuzz-smoke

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

# Benchmarks against the peers, on a Release build of its own.
RELEASE_BUILD ?= build-release
bench:
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(RELEASE_BUILD) -j $(JOBS)
	./bench/run.sh $(RELEASE_BUILD)

# The README's pictures of the screens (doc/screens/), from headless runs.
screenshots: build
	./tools/screenshots.sh $(BUILD)

install: build
	install -d $(DESTDIR)$(PREFIX)/bin
	for p in appbuild dispset treeprt fileprt studio lvlorder codemake appcomp; do \
	  if [ -x $(BUILD)/bin/$$p ]; then install -m 755 $(BUILD)/bin/$$p $(DESTDIR)$(PREFIX)/bin/; fi; \
	done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
