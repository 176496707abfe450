#!/usr/bin/env bash
# Builds the Debian packages (tk419 and tk419-bench) into build-package/ and checks
# them with lintian.
#   scripts/package.sh
# Install them with: apt install ./build-package/tk419_*.deb ./build-package/tk419-bench_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps
# What packaging needs beyond the build: the shared-library scan and the checker.
extra=()
for p in dpkg-dev lintian file; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || extra+=("$p")
done
if [ ${#extra[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${extra[@]}"
fi

dir=build-package
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DTK419_TESTS=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" >/dev/null
(cd "$dir" && rm -f ./*.deb && cpack -G DEB >/dev/null)
ls -1 "$dir"/*.deb
# Errors fail the build; warnings are printed.
lintian --fail-on error --suppress-tags-from-file packaging/lintian-overrides.txt "$dir"/*.deb
