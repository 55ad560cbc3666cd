#!/usr/bin/env bash
# Startup: time from exec to the first page's load event and the UI process's resident
# memory, for the product and a bare WebKitGTK window (with and without the web process
# sandbox the product turns on), median of several runs. Extra arguments go to
# engine_bench.py startup (e.g. --runs 11).
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_shell
build_bare
ensure_display
run_driver startup --shell "$SHELL_BIN" --bare "$BARE_BIN" "$@"
