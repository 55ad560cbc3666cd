#!/usr/bin/env bash
# Channel throughput for 64 KiB JSON and raw messages, through the test shell's test-only
# stream group, and the same transfer from a bare scheme handler. Extra arguments go to
# engine_bench.py channels (e.g. --count 128).
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_shell
build_bare
ensure_display
run_driver channels --shell "$SHELL_BIN" --bare "$BARE_BIN" "$@"
