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
if [ -z "$labels" ]; then
  cmake --build "$dir" -j"$jobs"
  cd "$dir"
  ctest --output-on-failure -j"$jobs"
  exit
fi

# Sanitizer runs build only the test programs that carry the labels (and what they
# need); a test is named after its program (tk419_add_test).
targets=$(cd "$dir" && ctest -N -L "$labels" --show-only=json-v1 | python3 -c '
import json, sys
for t in json.load(sys.stdin).get("tests", []):
    print(t["name"])')
if [ -z "$targets" ]; then
  echo "test.sh: no tests labelled $labels"
  exit 0
fi
# Programs the tests start themselves (the simulated bench) are built too.
extra=""
for t in hs3simu gm528sim; do
  grep -q "^build $t:\|^build $t " "$dir/build.ninja" 2>/dev/null && extra="$extra $t"
done
# shellcheck disable=SC2086
cmake --build "$dir" -j"$jobs" --target $targets $extra
cd "$dir"
ctest --output-on-failure -j"$jobs" -L "$labels"
