#!/bin/sh
# Installs the Debian packages the project builds and tests with, and the npm packages of the
# page and its browser tests (package-lock.json); does nothing when all are present.
set -eu

PACKAGES="g++ cmake ninja-build make pkg-config git tmux clang clang-format libclang-rt-14-dev
libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libpng-dev zlib1g-dev libchafa-dev libglib2.0-dev
python3 console-data libsdl2-dev
xvfb xterm xdotool x11-apps kitty mlterm libgl1-mesa-dri fonts-dejavu-core xfonts-base
emscripten chromium"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $p"
  fi
done
# npm comes with some builds of node; Debian's own node needs its npm package.
if ! command -v npm >/dev/null 2>&1; then
  missing="$missing npm"
fi

if [ -n "$missing" ]; then
  echo "Installing:$missing"
  if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

# The page's deflate library and the browser tests' driver, as the lockfile pins them.
cd "$(dirname "$0")/.."
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "Installing the npm packages of package-lock.json"
  npm ci --no-audit --no-fund --loglevel=error
fi
