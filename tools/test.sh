#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit and end-to-end) under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
xvfb-run -a -s "-screen 0 1920x1200x24" ctest --preset default -j2 "$@"
