#!/usr/bin/env bash
# Peak UI-process memory of one call carrying a 64 MiB JSON argument, as pages call it and
# over posted messages only. Extra arguments go to engine_bench.py memory (e.g. --runs 5).
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_shell
ensure_display
run_driver memory --shell "$SHELL_BIN" "$@"
