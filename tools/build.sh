#!/usr/bin/env bash
# Installs what is missing and builds everything (the default preset, build/): the Debian
# packages, the page library's dev dependency (TypeScript) from the npm registry when not
# installed yet or the lock file changed, then the CMake configure and build. The build
# compiles the page library; ctest runs its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
if [[ ! -f page-lib/node_modules/.package-lock.json ||
      page-lib/package-lock.json -nt page-lib/node_modules/.package-lock.json ]]; then
  (cd page-lib && npm ci --no-audit --no-fund)
fi
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
