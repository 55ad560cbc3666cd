#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tolvi PRO on the user's own session: Wayland
# when WAYLAND_DISPLAY is set, X11 when DISPLAY is (GTK picks Wayland first when both are).
# With neither the app is started under Xvfb (a virtual X server), and this script says so.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target tolvi-pro -j"$(nproc)"
if [[ -z "${WAYLAND_DISPLAY:-}" && -z "${DISPLAY:-}" ]]; then
  echo "No display found (neither WAYLAND_DISPLAY nor DISPLAY is set): starting Tolvi PRO under Xvfb (xvfb-run -a)."
  exec xvfb-run -a -s "-screen 0 1920x1200x24" build/src/tolvi-pro
fi
exec build/src/tolvi-pro
