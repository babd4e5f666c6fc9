#!/bin/sh
# Installs the Debian packages (and npm packages) one set of make targets needs; does nothing
# when all are present.
#   install-deps.sh build   building and running the programs (make run, make install)
#   install-deps.sh web     build, and the page: emscripten, node and the page's npm packages (make web)
#   install-deps.sh test    web, and what the tests, the fuzz targets and the benchmarks use (make test)
#   install-deps.sh --check SET   names what is missing and fails, installing nothing (plain make)
#   install-deps.sh --list SET    prints the Debian packages of the set, one a line
set -eu

# Building and running: the compiler and build tools, the libraries the programs link (Xlib too:
# the window asks the X display for a window manager), and the console fonts the window's
# glyphs are made from at build time.
BUILD_PACKAGES="g++ cmake ninja-build make pkg-config python3 console-data
libcli11-dev libpng-dev zlib1g-dev libchafa-dev libglib2.0-dev libsdl2-dev libx11-dev"
# The page: the WebAssembly compiler (it brings node) and npm for the deflate library.
WEB_PACKAGES="emscripten"
# The tests: their libraries, the terminals and virtual display they drive, the browser of the
# page's tests, clang for the fuzz targets, the formatter, and the tools that check the manual
# pages and the desktop entry.
TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev clang clang-format libclang-rt-14-dev git tmux
xvfb xterm xdotool x11-apps kitty mlterm libgl1-mesa-dri fonts-dejavu-core xfonts-base chromium
groff-base man-db desktop-file-utils"

usage() {
  echo "usage: $0 [--check|--list] build|web|test" >&2
  exit 2
}

mode=install
case "${1:-}" in
  --check) mode=check; shift ;;
  --list) mode=list; shift ;;
esac
[ $# -eq 1 ] || usage
case "$1" in
  build) PACKAGES="$BUILD_PACKAGES"; npm_set="" ;;
  web) PACKAGES="$BUILD_PACKAGES $WEB_PACKAGES"; npm_set="page" ;;
  test) PACKAGES="$BUILD_PACKAGES $WEB_PACKAGES $TEST_PACKAGES"; npm_set="all" ;;
  *) usage ;;
esac

if [ "$mode" = list ]; then
  for p in $PACKAGES; do echo "$p"; done
  [ -z "$npm_set" ] || echo npm
  exit 0
fi

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $p"
  fi
done
# npm comes with some builds of node; Debian's own node needs its npm package.
if [ -n "$npm_set" ] && ! command -v npm >/dev/null 2>&1; then
  missing="$missing npm"
fi

if [ -n "$missing" ]; then
  if [ "$mode" = check ]; then
    echo "Missing packages:$missing" >&2
    echo "'make run' or 'make install' installs them (as root, or with sudo): scripts/install-deps.sh $1" >&2
    exit 1
  fi
  echo "Installing:$missing"
  if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

# The page's deflate library, and for the tests the browser tests' driver, as the lockfile pins
# them.
[ -n "$npm_set" ] || exit 0
cd "$(dirname "$0")/.."
if [ "$npm_set" = all ]; then wanted=node_modules/puppeteer-core; else wanted=node_modules/pako; fi
if [ ! -d "$wanted" ] || [ ! -f node_modules/.package-lock.json ] ||
  [ package-lock.json -nt node_modules/.package-lock.json ]; then
  if [ "$mode" = check ]; then
    echo "The npm packages are missing: scripts/install-deps.sh $1" >&2
    exit 1
  fi
  if [ "$npm_set" = all ]; then
    echo "Installing the npm packages of package-lock.json"
    npm ci --no-audit --no-fund --loglevel=error
  else
    echo "Installing the page's npm packages of package-lock.json"
    npm ci --omit=dev --no-audit --no-fund --loglevel=error
  fi
fi
