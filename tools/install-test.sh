#!/usr/bin/env bash
# The installed program, as a user gets it from the .deb (run as root, on a machine without
# the package; restarts itself under Xvfb):
#   1. apt-get install ./<package>.deb; the executable answers --version and --help and is stripped;
#   2. /usr/bin/tolvi-pro shows a window titled "Tolvi PRO" whose WM_CLASS is the desktop
#      entry's StartupWMClass and whose window icon is the installed hicolor icon, pixel for
#      pixel; Ctrl+Q ends it with status 0;
#   3. gtk-launch starts it from the installed desktop entry; Ctrl+Q ends it;
#   4. under a headless sway (tools/headless-sway.sh) /usr/bin/tolvi-pro runs as a native
#      Wayland client whose app id is the desktop entry's name without ".desktop";
#   5. apt-get purge removes the package and leaves none of its files behind.
# The hosted address is not reachable here: the window shows the web engine's error page.
# Expects the .deb in the build directory (default build/, from `--target package`).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if [[ -z "${TOLVI_INSTALL_TEST_DISPLAY:-}" ]]; then
  exec env TOLVI_INSTALL_TEST_DISPLAY=1 xvfb-run -a -s "-screen 0 1920x1200x24" "$0" "$@"
fi

package=tolvi-pro-desktop
app_id=com.quenvar.tolvipro.desktop
entry=/usr/share/applications/$app_id.desktop
title='Tolvi PRO'
shopt -s nullglob
debs=("$PWD/$build"/${package}_*.deb)
shopt -u nullglob
((${#debs[@]} == 1)) || { echo "expected one $package .deb in $build/" >&2; exit 1; }
deb=${debs[0]}

passes=0 failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }

installed() { dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; }

app_pid=
home=$(mktemp -d)
source tools/headless-sway.sh
cleanup() {
  if [[ -n "$app_pid" ]] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid" || true; fi
  stop_headless_sway
  if installed; then apt-get purge -y -qq "$package" >/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
# The program keeps its website data under the user's home: give it a throwaway one.
export HOME=$home

# Polls `command...` every 0.2 s, at most `tries` times, until it succeeds.
poll() {
  local tries=$1
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

# The id of the visible window titled "Tolvi PRO" (of the given process, if any), or nothing.
find_window() {
  if [[ -n "${1:-}" ]]; then
    xdotool search --onlyvisible --pid "$1" --name "^$title\$" 2>/dev/null | head -n 1
  else
    xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1
  fi
}
window_of() { window=$(find_window "$@") && [[ -n "$window" ]]; }

# The window's WM_CLASS class part, e.g. "Tolvi-pro" from: WM_CLASS(STRING) = "tolvi-pro", "Tolvi-pro".
wm_class() { xprop -id "$1" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p'; }

check_wm_class() {
  local expected actual
  expected=$(sed -n 's/^StartupWMClass=//p' "$entry")
  actual=$(wm_class "$1")
  if [[ -n "$expected" && "$actual" == "$expected" ]]; then
    pass "WM_CLASS class \"$actual\" is the desktop entry's StartupWMClass"
  else
    fail "WM_CLASS class \"$actual\", desktop entry's StartupWMClass \"$expected\""
  fi
}

# Every image in the window's _NET_WM_ICON (width, height, then ARGB pixels) must equal the
# installed hicolor icon of that size.
check_window_icon() {
  local values=() at=0 count=0 width height n expected actual
  read -r -a values < <(xprop -id "$1" -notype 32c _NET_WM_ICON |
    sed -n 's/^_NET_WM_ICON = //p' | tr -d ',')
  while ((at + 2 <= ${#values[@]})); do
    width=${values[at]} height=${values[at + 1]}
    n=$((width * height))
    local png=/usr/share/icons/hicolor/${width}x${height}/apps/$app_id.png
    if [[ ! -f "$png" ]]; then
      fail "window icon of ${width}x${height}: no installed icon of that size"
      return
    fi
    expected=$(convert "$png" -depth 8 rgba:- | od -An -v -tu1 -w4 |
      awk '{ printf "%.0f ", $4 * 16777216 + $1 * 65536 + $2 * 256 + $3 }')
    actual="${values[*]:at+2:n} "
    if [[ "$actual" != "$expected" ]]; then
      fail "window icon of ${width}x${height} differs from $png"
      return
    fi
    count=$((count + 1))
    at=$((at + 2 + n))
  done
  if ((count > 0)); then
    pass "window icon: $count image(s), each the installed hicolor icon of its size"
  else
    fail "the window has no _NET_WM_ICON"
  fi
}

quit_window() { xdotool windowfocus --sync "$1" key ctrl+q; }

gone() { [[ ! -e /proc/$1 ]] || [[ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" == Z ]]; }

# 1. Install.
if installed; then
  echo "$package is already installed: purging it first"
  apt-get purge -y -qq "$package" >/dev/null
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
installed && pass "apt-get install $(basename "$deb")" || fail "apt-get install $(basename "$deb")"

version=$(/usr/bin/tolvi-pro --version) && [[ "$version" == "Tolvi PRO 0.1.0" ]] &&
  pass "--version: $version" || fail "--version printed \"$version\""
help=$(/usr/bin/tolvi-pro --help) && [[ "$help" == "Usage: tolvi-pro "* ]] &&
  pass "--help: $(head -n 1 <<<"$help")" || fail "--help printed \"$help\""
if readelf -S --wide /usr/bin/tolvi-pro | grep -q '\.symtab'; then
  fail "/usr/bin/tolvi-pro is not stripped"
else
  pass "/usr/bin/tolvi-pro is stripped"
fi

# 2. Start the installed executable, check its window, quit with Ctrl+Q.
/usr/bin/tolvi-pro >"$home/run.log" 2>&1 &
app_pid=$!
if poll 600 window_of "$app_pid"; then
  pass "window \"$title\" ($window) of /usr/bin/tolvi-pro"
  check_wm_class "$window"
  check_window_icon "$window"
  quit_window "$window"
  status=0
  wait "$app_pid" || status=$?
  app_pid=
  ((status == 0)) && pass "Ctrl+Q: exit status 0" || fail "Ctrl+Q: exit status $status"
else
  fail "no window titled \"$title\" appeared"
  cat "$home/run.log"
fi

# 3. Start it from its desktop entry.
if gtk-launch "$app_id.desktop" >"$home/launch.log" 2>&1 && poll 600 window_of; then
  launched=$(xdotool getwindowpid "$window")
  if [[ "$(readlink "/proc/$launched/exe")" == /usr/bin/tolvi-pro ]]; then
    pass "gtk-launch $app_id.desktop started /usr/bin/tolvi-pro (window $window)"
  else
    fail "gtk-launch: the window belongs to $(readlink "/proc/$launched/exe")"
  fi
  check_wm_class "$window"
  quit_window "$window"
  poll 600 gone "$launched" && pass "Ctrl+Q ended it" || fail "Ctrl+Q did not end it"
else
  fail "gtk-launch $app_id.desktop showed no window"
  cat "$home/launch.log"
fi

# 4. On Wayland: the window's app id names the desktop entry.
wayland_app_id() {
  swaymsg -r -t get_tree 2>/dev/null | jq -r --arg title "$title" --argjson pid "$1" \
    '.. | objects | select(.pid? == $pid and .name? == $title) | .app_id // empty' | head -n 1
}
wayland_window_of() { app_id_seen=$(wayland_app_id "$1") && [[ -n "$app_id_seen" ]]; }
if start_headless_sway; then
  env -u DISPLAY GDK_BACKEND=wayland /usr/bin/tolvi-pro >"$home/wayland.log" 2>&1 &
  app_pid=$!
  if poll 600 wayland_window_of "$app_pid"; then
    if [[ "$app_id_seen" == "$app_id" ]]; then
      pass "Wayland app id \"$app_id_seen\" is the desktop entry's name"
    else
      fail "Wayland app id \"$app_id_seen\", desktop entry $app_id.desktop"
    fi
  else
    fail "no Wayland window titled \"$title\" appeared"
    cat "$home/wayland.log"
  fi
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  stop_headless_sway
else
  fail "the headless sway did not start"
fi

# 5. Remove it: none of its files may be left; a directory may stay only while another
# package owns it.
mapfile -t entries < <(dpkg-deb -c "$deb" | awk '{ sub(/^\./, "", $6); print substr($1, 1, 1) " " $6 }')
apt-get purge -y -qq "$package" >/dev/null
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed; then
  fail "apt-get purge: $package is still known to dpkg"
fi
left=0
for entry in "${entries[@]}"; do
  kind=${entry%% *} path=${entry#* }
  path=${path%/}
  [[ -z "$path" ]] && continue
  if [[ "$kind" == d ]]; then
    [[ -d "$path" ]] && ! dpkg -S "$path" >/dev/null 2>&1 && { echo "left: $path/"; left=1; }
  elif [[ -e "$path" || -L "$path" ]]; then
    echo "left: $path"
    left=1
  fi
done
((left == 0)) && pass "apt-get purge left none of the package's ${#entries[@]} entries" ||
  fail "apt-get purge left files behind"

echo "install-test: $passes passed, $failures failed"
((failures == 0))
