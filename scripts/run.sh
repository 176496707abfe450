#!/usr/bin/env bash
# Installs what is needed, builds, and starts the station program in a station
# folder (default ~/tk419-station, or $TK419_STATION). Without a display the
# program runs under a virtual display (Xvfb).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)"

station=${TK419_STATION:-$HOME/tk419-station}
mkdir -p "$station/Config"
[ -f "$station/Config/FALKNER.INI" ] || : > "$station/Config/FALKNER.INI"
# Language files: shipped ones are copied once; a station's own additions are kept.
mkdir -p "$station/Resource"
for lng in "$root"/resources/*.lng; do
  [ -e "$lng" ] && cp -n "$lng" "$station/Resource/"
done
cd "$station"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display found; starting TK419 under a virtual display (xvfb-run)."
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$root/build/tk419" "$@"
fi
exec "$root/build/tk419" "$@"
