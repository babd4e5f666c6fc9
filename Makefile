# Set-up commands for a fresh machine:
#   make run   installs what building and running need, builds the release, starts mavrelon here
#   make test  installs that and what the page and the tests need, builds, runs every test
# Plain `make` installs what building and running need and builds; `make build` only builds, and
# names the packages it lacks without installing them; `make bench` runs the benchmarks; `make install` puts the programs, the desktop entry, the
# icon and the manual pages under PREFIX (default /usr/local). Which packages each set holds:
# scripts/install-deps.sh.

.PHONY: all build run test bench deps deps-web deps-test clean web serve-web install screenshots

all: deps build

deps:
	@scripts/install-deps.sh build
deps-web:
	@scripts/install-deps.sh web
deps-test:
	@scripts/install-deps.sh test

# Tests and benchmarks are built where their libraries are installed (make test installs them).
build:
	@scripts/install-deps.sh --check build
	cmake --preset release >/dev/null
	cmake --build --preset release

run: deps build
	build/bin/mavrelon

# The programs, the desktop entry, its icon and the manual pages under PREFIX (bin/,
# share/applications/, share/icons/hicolor/128x128/apps/, share/man/man1/). DESTDIR is honoured
# for packaging.
PREFIX ?= /usr/local
install: deps build
	cmake --install build/release --prefix $(PREFIX)

# The README's screenshots (docs/), made by the program's own screen renderer.
screenshots: build
	build/bin/mavrelon-screens menu docs/screen-menu.png
	build/bin/mavrelon-screens help docs/screen-help.png
	build/bin/mavrelon-screens help4 docs/screen-help4.png

# The page (build/web: the page, its script, the two builds of the program and their workers),
# static files any server can host; `make serve-web` serves them on 127.0.0.1 for development
# with the headers that give the program its worker threads (PORT=8080 by default).
web: deps-web
	cmake --preset web-st >/dev/null
	cmake --build --preset web-st
	cmake --preset web-mt >/dev/null
	cmake --build --preset web-mt

PORT ?= 8080
serve-web: web
	node src/frontends/browser/serve.js --dir build/web --port $(PORT)

# Formatting is checked first. The suite runs twice: on the release build (the directory `make`
# builds, here with warnings as errors: plain `make` leaves them warnings, as users build with
# whatever compiler they have), and on a build with AddressSanitizer and UndefinedBehaviorSanitizer. The
# engine's and the worker pool's tests run a third time under ThreadSanitizer (only the targets
# they need are built). Then the fuzz targets (clang) run a bounded number of inputs each on their
# seed corpora.
test: deps-test web
	scripts/check-format.sh
	cmake --preset release -DMAVRELON_WERROR=ON >/dev/null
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

bench: deps-test build web
	cmake --build --preset release --target benchmarks
	for b in build/bin/mavrelon-bench-*; do "$$b"; done
	node bench/web_bench.js

clean:
	rm -rf build
