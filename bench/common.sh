# Sourced by the engine benchmark scripts: build directory, the programs they run, and an
# X server. BUILD_DIR defaults to build-bench beside the sources (configured Release when
# it does not exist yet).

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SOURCE_DIR=$(dirname "$BENCH_DIR")
BUILD_DIR=${BUILD_DIR:-$SOURCE_DIR/build-bench}
BENCH_DISPLAY=${BENCH_DISPLAY:-:11}

configure() {
  if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S "$SOURCE_DIR" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
}

# The product side: the end-to-end test shell, the product's launch sequence around a
# loopback address.
build_shell() {
  configure
  if ! cmake --build "$BUILD_DIR" --target tolvi_test_shell -j"${JOBS:-2}" \
    >"$BUILD_DIR/bench-build.log" 2>&1; then
    tail -40 "$BUILD_DIR/bench-build.log" >&2
    return 1
  fi
  SHELL_BIN=$BUILD_DIR/tests/e2e/tolvi_test_shell
}

# The bare WebKitGTK window, built here with the same optimization as the product.
build_bare() {
  mkdir -p "$BUILD_DIR/bench"
  BARE_BIN=$BUILD_DIR/bench/bare_webview
  if [ ! -x "$BARE_BIN" ] || [ "$BENCH_DIR/bare_webview.c" -nt "$BARE_BIN" ]; then
    # shellcheck disable=SC2046
    cc -O2 -Wall -Wextra -o "$BARE_BIN" "$BENCH_DIR/bare_webview.c" \
      $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1 libsoup-3.0)
  fi
}

# Uses DISPLAY when set; otherwise starts Xvfb on $BENCH_DISPLAY (stopped on exit).
XVFB_PID=
ensure_display() {
  if [ -n "${DISPLAY:-}" ]; then return; fi
  export DISPLAY=$BENCH_DISPLAY
  local socket=/tmp/.X11-unix/X${BENCH_DISPLAY#:}
  if [ ! -S "$socket" ]; then
    Xvfb "$BENCH_DISPLAY" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    trap 'kill "$XVFB_PID" 2>/dev/null' EXIT
    for _ in $(seq 100); do
      [ -S "$socket" ] && break
      sleep 0.1
    done
  fi
}

# Runs the benchmark driver. Without a session bus, GTK and WebKit would autolaunch a new
# one (and an accessibility bus) for every program started, which a desktop session never
# does; one private bus for the whole run stands in for the desktop's and ends with it.
run_driver() {
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
    # The bus's own start-up and activation notes are dropped from stderr.
    dbus-run-session -- python3 "$BENCH_DIR/engine_bench.py" "$@" \
      2> >(grep -v -e '^dbus-daemon\[' -e '^SpiRegistry' >&2)
  else
    python3 "$BENCH_DIR/engine_bench.py" "$@"
  fi
}
