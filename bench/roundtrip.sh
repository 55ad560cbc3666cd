#!/usr/bin/env bash
# Round trip of a trivial granted command over the command scheme and posted messages, and
# the same loops against bare handlers that answer at once. Extra arguments go to
# engine_bench.py roundtrip (e.g. --rounds 3).
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_shell
build_bare
ensure_display
run_driver roundtrip --shell "$SHELL_BIN" --bare "$BARE_BIN" "$@"
