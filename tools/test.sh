#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, page library and end-to-end)
# under Xvfb. The Wayland lane (label "wayland") runs under sway instead: tools/test-wayland.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh
xvfb-run -a -s "-screen 0 1920x1200x24" ctest --preset default -j2 -LE wayland "$@"
