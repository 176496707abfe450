#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test through CTest.
#   scripts/test.sh          the normal build, all tests
#   scripts/test.sh asan     AddressSanitizer+UBSan build, tests labelled parsers/threads
#   scripts/test.sh tsan     ThreadSanitizer build, tests labelled threads
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-normal}

scripts/install-deps

jobs=$(nproc)
case "$mode" in
  normal) dir=build;      sanitize="";      labels="" ;;
  asan)   dir=build-asan; sanitize=address; labels="parsers|threads" ;;
  tsan)   dir=build-tsan; sanitize=thread;  labels="threads" ;;
  *) echo "usage: scripts/test.sh [asan|tsan]" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja -DTK419_SANITIZE="$sanitize" >/dev/null
cmake --build "$dir" -j"$jobs"
cd "$dir"
if [ -n "$labels" ]; then
  ctest --output-on-failure -j"$jobs" -L "$labels"
else
  ctest --output-on-failure -j"$jobs"
fi
