# Set-up commands for a fresh machine:
#   make run   installs what is missing, builds the release, starts mavrelon in this terminal
#   make test  installs what is missing, builds, runs every test
# Plain `make` (or `make build`) only builds; `make bench` runs the benchmarks.

.PHONY: all build run test bench deps clean

all: build

deps:
	@scripts/install-deps.sh

build:
	cmake --preset release >/dev/null
	cmake --build --preset release

run: deps build
	build/bin/mavrelon

# Formatting is checked first. The suite runs twice: on the release build (the one `make` builds,
# warnings as errors), and on a build with AddressSanitizer and UndefinedBehaviorSanitizer. The
# engine's and the worker pool's tests run a third time under ThreadSanitizer (only the targets
# they need are built). Then the fuzz targets (clang) run a bounded number of inputs each on their
# seed corpora.
test: deps
	scripts/check-format.sh
	cmake --preset release >/dev/null
	cmake --build --preset release
	ctest --preset release
	cmake --preset ci-sanitize >/dev/null
	cmake --build --preset ci-sanitize
	ctest --preset ci-sanitize
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan
	ctest --preset tsan
	cmake --preset fuzz >/dev/null
	cmake --build build/fuzz --target fuzz_targets
	ctest --test-dir build/fuzz/fuzz --output-on-failure -j 4

bench: build
	cmake --build --preset release --target benchmarks
	for b in build/bin/mavrelon-bench-*; do "$$b"; done

clean:
	rm -rf build
