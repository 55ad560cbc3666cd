#!/usr/bin/env bash
# Installs, from Debian 12's packages, whatever the build, the app and the tests need and
# this machine lacks. Run as root. Does nothing when everything is there.
set -euo pipefail
packages=(
  cmake g++ make pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  nlohmann-json3-dev libidn2-dev duktape-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev clang-16 libclang-rt-16-dev clang-format
  xvfb xauth xdotool x11-utils imagemagick bubblewrap xdg-dbus-proxy dbus dbus-x11 dbus-daemon at-spi2-core
  openssl
  # a real tray host for the tray tests: the xfce4-panel systray plugin and its settings daemon
  xfce4-panel xfconf
  # the Wayland lane: a headless compositor, its screenshots, and the virtual input helper;
  # jq reads sway's window tree in the install test
  sway grim libwayland-dev libwayland-bin libxkbcommon-dev jq
  # packaging: .deb and .rpm builds, their validators, and gtk-launch for the install test
  dpkg-dev file rpm lintian desktop-file-utils appstream libgtk-3-bin
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js and npm build and test the page library (page-lib/). Any Node.js from 18 on will
# do, so Debian's packages come in only when the machine has no node or npm at all (a
# Node.js package from elsewhere brings its own npm, which Debian's npm would conflict with).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
