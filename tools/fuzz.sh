#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) and runs each for the given number of
# seconds (default 600) on its corpus under tests/fuzz/corpus/<target>. Inputs are kept to
# FUZZ_MAX_LEN bytes (default 8192) so that the runs make many executions; the corpora's
# large seeds (64 KiB and more) are replayed whole by the CTest corpus replay.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzzers -j"$(nproc)"
shopt -s nullglob
for bin in build-fuzz/tests/fuzz/fuzz_*; do
  name=$(basename "$bin")
  corpus=tests/fuzz/corpus/$name
  mkdir -p "$corpus"
  work=$(mktemp -d)
  echo "== $name for ${seconds}s"
  "$bin" -max_total_time="$seconds" -max_len="${FUZZ_MAX_LEN:-8192}" -print_final_stats=1 \
    "$work" "$corpus" 2>&1 | tail -n 12
  rm -rf "$work"
done
