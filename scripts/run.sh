#!/usr/bin/env bash
# Installs what is needed, builds, and starts the station on the simulated bench:
# the GM528 simulator on a pseudo-terminal (running demo tests in a loop), the
# simulated oscilloscope driver sharing its bench, and the TK419 program in a
# station folder (default ~/tk419-station, or $TK419_STATION).
#
#   scripts/run.sh             demo tests run by themselves
#   scripts/run.sh --no-demo   the device waits for the operator (S starts a test)
#
# Without a display the program runs under a virtual display (Xvfb).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

demo=--demo
for arg in "$@"; do
  case "$arg" in
    --no-demo) demo="" ;;
    *) echo "usage: scripts/run.sh [--no-demo]" >&2; exit 2 ;;
  esac
done

scripts/install-deps
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)" --target tk419 gm528sim hs3simu make_sample_params vegasim

station=${TK419_STATION:-$HOME/tk419-station}
mkdir -p "$station/Config" "$station/Resource"
[ -f "$station/Config/FALKNER.INI" ] || : > "$station/Config/FALKNER.INI"
# Language files: shipped ones are copied once; a station's own additions are kept.
for lng in "$root"/resources/*.lng; do
  [ -e "$lng" ] && cp -n "$lng" "$station/Resource/"
done
# A sample parameter workbook where "ExcelParamFile" points by default (the data
# folder); a station's own workbook is never replaced.
mkdir -p "$station/Data"
[ -e "$station/Data/Tk419param.xls" ] || "$root/build/make_sample_params" "$station/Data/Tk419param.xls"
# The bench settings reach the station through its own update file, so the
# rest of an existing FALKNER.INI stays as the operator left it.
# The simulated MES client (vegasim) stands where the plant's client would: the
# exchange folder Meridian/ in the station, the client's program file in its Vega/
# folder (a small launcher that hands vegasim the exchange folder and a control socket).
mes="$station/Meridian"
mkdir -p "$mes/Vega"
printf '#!/bin/sh\nexec "%s" --exchange "%s" --control "%s" "$@"\n' \
  "$root/build/vegasim" "$mes" "$station/vega.sock" > "$mes/Vega/Vega"
chmod 755 "$mes/Vega/Vega"
printf '[Messparameter]\r\nSimulation=ja\r\nNurScope=nein\r\n[MESSGERAET]\r\nPort=%s\r\n' \
  "$station/gm528" > "$station/Config/UPDATE.INI"
printf '[Meridian]\r\nMeridian=%s\r\nMeridianLocal=%s\r\nMeridianExportFilename=%s\r\nMeridianImportFilename=%s\r\nMeridianLocalFilename=%s\r\nMeridian_Standard_Client=%s\r\nMeridian_WindowCaption=Vega\r\n' \
  "$mes" "$station/MeridianLocal" "$mes/XMLExport.xml" "$mes/XMLImport" "$station/MeridianLocal/Auftrag.xml" \
  "$mes/Vega/Vega" >> "$station/Config/UPDATE.INI"

export TK419_BENCH="$station/bench.state"
"$root/build/gm528sim" --link "$station/gm528" --bench "$TK419_BENCH" --control "$station/gm528sim.sock" $demo > "$station/gm528sim.log" 2>&1 < /dev/null &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$station/gm528" ] && break; sleep 0.1; done

cd "$station"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display found; starting TK419 under a virtual display (Xvfb)."
  exec 3< <(Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x1024x24 2>/dev/null)
  xvfb=$!
  read -r -u 3 number
  export DISPLAY=":$number"
  trap 'kill $sim $xvfb 2>/dev/null || true' EXIT
fi

# The signals that end this script (Ctrl-C, a closed terminal, a logout, kill)
# go on to the program, which then stops the GM528 and ends in order.
"$root/build/tk419" &
prog=$!
for sig in TERM HUP INT QUIT; do
  trap "kill -s $sig $prog 2>/dev/null || true" "$sig"
done
rc=0
while :; do
  wait "$prog" && rc=0 || rc=$?
  kill -0 "$prog" 2>/dev/null || break
done
exit "$rc"
