#!/usr/bin/env bash
# Screenshots of a customisation in progress and of the window after a restart.
#   tests/orvlib_ui/formsetup_demo.sh <build folder> <output folder>
set -euo pipefail
build=${1:-build}
out=${2:-$build/screenshots}
mkdir -p "$out"
cfg=$(mktemp -d)
demo="$build/tests/formsetup_demo"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "
  '$demo' '$cfg' customize & pid=\$!
  sleep 3; import -window root '$out/formsetup_customizing.png'
  wait \$pid
  '$demo' '$cfg' restart & pid=\$!
  sleep 2; import -window root '$out/formsetup_restarted.png'
  wait \$pid"
echo "Forms.ini:"; cat "$cfg"/*/Forms.ini
rm -rf "$cfg"
