#!/usr/bin/env bash
# Channel throughput for 64 KiB JSON and raw messages, through the test shell's test-only
# stream group. Extra arguments go to engine_bench.py channels (e.g. --count 128).
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_shell
ensure_display
python3 "$BENCH_DIR/engine_bench.py" channels --shell "$SHELL_BIN" "$@"
