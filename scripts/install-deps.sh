#!/bin/sh
# Installs the Debian packages the project builds and tests with; does nothing when all are present.
set -eu

PACKAGES="g++ cmake ninja-build make pkg-config git tmux clang clang-format libclang-rt-14-dev
libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libpng-dev zlib1g-dev libchafa-dev libglib2.0-dev
python3 console-setup-linux
xvfb xterm xdotool x11-apps kitty libgl1-mesa-dri fonts-dejavu-core"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
