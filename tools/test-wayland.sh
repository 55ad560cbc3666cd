#!/usr/bin/env bash
# The Wayland lane: installs what is missing, builds, starts a headless sway (a Wayland
# compositor that needs no GPU or input devices) and runs the end-to-end tests labelled
# "wayland" with the shell as a native Wayland client of it. Arguments are passed on to
# ctest, e.g. `tools/test-wayland.sh -R wayland.menus`.
# Screenshots the tests take are kept in build/e2e-wayland/ (the main window with its menu
# bar: wayland_main_window.png). How sway is started: tools/headless-sway.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh

source tools/headless-sway.sh
trap stop_headless_sway EXIT
start_headless_sway

mkdir -p build/e2e-wayland
unset DISPLAY
export WEFT_E2E_SCREENSHOTS=$PWD/build/e2e-wayland
ctest --preset default -L wayland --output-on-failure "$@"
