#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tolvi PRO on the user's own session: Wayland
# when WAYLAND_DISPLAY is set, X11 when DISPLAY is (GTK picks Wayland first when both are).
# With neither the app is started under Xvfb (a virtual X server), and this script says so.
#
# tools/run.sh --dev [ADDRESS]: a development build instead (the CMake preset `dev`, in
# build-dev/), which loads ADDRESS (default http://localhost:5173/), the hosted app's own
# development server, with the web inspector; the page library is built too (page-lib/dist).
# See "Developing the hosted app" in docs/page-api.md.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
if [[ "${1:-}" == "--dev" ]]; then
  address="${2:-http://localhost:5173/}"
  if [[ ! -f page-lib/node_modules/.package-lock.json ||
        page-lib/package-lock.json -nt page-lib/node_modules/.package-lock.json ]]; then
    (cd page-lib && npm ci --no-audit --no-fund)
  fi
  (cd page-lib && npm run --silent build)
  cmake --preset dev -DTOLVI_DEV_URL="$address" >/dev/null
  cmake --build --preset dev -j"$(nproc)"
  program=build-dev/src/tolvi-pro
else
  cmake --preset default >/dev/null
  cmake --build --preset default --target tolvi-pro -j"$(nproc)"
  program=build/src/tolvi-pro
fi
if [[ -z "${WAYLAND_DISPLAY:-}" && -z "${DISPLAY:-}" ]]; then
  echo "No display found (neither WAYLAND_DISPLAY nor DISPLAY is set): starting Tolvi PRO under Xvfb (xvfb-run -a)."
  exec xvfb-run -a -s "-screen 0 1920x1200x24" "$program"
fi
exec "$program"
