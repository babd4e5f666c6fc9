#!/bin/sh
# Fails when a C++ file of the repository is not formatted as .clang-format says; names each one.
# Run `clang-format -i FILE` on what it lists.
set -eu
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.h')
bad=""
for f in $files; do
  if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then bad="$bad $f"; fi
done
if [ -n "$bad" ]; then
  echo "Not formatted (run clang-format -i on them):$bad" >&2
  exit 1
fi
