#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, page library and end-to-end)
# under Xvfb. The Wayland lane (label "wayland") runs under sway instead: tools/test-wayland.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
# The page library's dev dependency (TypeScript) from the npm registry, when not installed
# yet or the lock file changed; the build compiles the library and ctest runs its tests.
if [[ ! -f page-lib/node_modules/.package-lock.json ||
      page-lib/package-lock.json -nt page-lib/node_modules/.package-lock.json ]]; then
  (cd page-lib && npm ci --no-audit --no-fund)
fi
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
xvfb-run -a -s "-screen 0 1920x1200x24" ctest --preset default -j2 -LE wayland "$@"
