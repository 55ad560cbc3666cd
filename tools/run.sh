#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tolvi PRO. Without a display the app is
# started under Xvfb (a virtual X server), and this script says so.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target tolvi-pro -j"$(nproc)"
if [[ -z "${DISPLAY:-}" ]]; then
  echo "No display found: starting Tolvi PRO under Xvfb (xvfb-run -a)."
  exec xvfb-run -a -s "-screen 0 1920x1200x24" build/src/tolvi-pro
fi
exec build/src/tolvi-pro
