# Sourced by the scripts that need a Wayland compositor without a desktop: start_headless_sway
# starts sway on its headless backend (no GPU or input devices needed) and sets
# WAYLAND_DISPLAY, SWAYSOCK and XDG_RUNTIME_DIR for its clients (DISPLAY is left alone);
# stop_headless_sway ends it and removes its folders.
# sway refuses to run as root: as root it runs as nobody, with a runtime folder of its own;
# its clients get a runtime folder of their own holding a link to sway's socket.
# Windows float at the size they ask for, centred, without borders: as close to an X server
# without a window manager as sway gets.

headless_sway_pid=
headless_sway_dir=

start_headless_sway() {
  headless_sway_dir=$(mktemp -d /tmp/tolvi-sway.XXXXXX)
  local sway_dir=$headless_sway_dir/sway client_dir=$headless_sway_dir/client
  chmod 0711 "$headless_sway_dir"  # sway's account reaches its own folder inside
  mkdir -m 0700 "$sway_dir" "$client_dir"
  cat >"$sway_dir/config" <<'CONFIG'
xwayland disable
output HEADLESS-1 resolution 1920x1080 position 0 0
default_border none
default_floating_border none
for_window [app_id=".*"] floating enable
focus_on_window_activation focus
CONFIG
  local as_sway=()
  if ((EUID == 0)); then
    chown -R nobody:nogroup "$sway_dir"
    as_sway=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  fi
  env -i PATH="$PATH" HOME="$sway_dir" XDG_RUNTIME_DIR="$sway_dir" WLR_BACKENDS=headless \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    "${as_sway[@]}" sway -c "$sway_dir/config" >"$headless_sway_dir/sway.log" 2>&1 &
  headless_sway_pid=$!

  local socket= ipc= i
  for ((i = 0; i < 100; i++)); do
    socket=$(cd "$sway_dir" && ls wayland-[0-9] 2>/dev/null | head -n 1 || true)
    ipc=$(ls "$sway_dir"/sway-ipc.*.sock 2>/dev/null | head -n 1 || true)
    if [[ -n "$socket" && -n "$ipc" ]] &&
      SWAYSOCK=$ipc swaymsg -t get_outputs 2>/dev/null | grep -q HEADLESS-1; then
      ln -s "$sway_dir/$socket" "$client_dir/$socket"
      export WAYLAND_DISPLAY=$socket SWAYSOCK=$ipc XDG_RUNTIME_DIR=$client_dir
      return 0
    fi
    sleep 0.1
  done
  echo "sway did not start:" >&2
  cat "$headless_sway_dir/sway.log" >&2
  return 1
}

stop_headless_sway() {
  if [[ -n "$headless_sway_pid" ]]; then
    kill "$headless_sway_pid" 2>/dev/null || true
    wait "$headless_sway_pid" 2>/dev/null || true
    headless_sway_pid=
  fi
  if [[ -n "$headless_sway_dir" ]]; then
    rm -rf "$headless_sway_dir"
    headless_sway_dir=
  fi
}
