#!/usr/bin/env bash
# Checks the packaging files and the built packages; any error fails the script:
#   desktop-file-validate on the desktop entry, appstreamcli validate --no-net on the AppStream
#   metadata, lintian on the .deb (errors and warnings), and the .rpm holding the same files as
#   the .deb. Expects the packages in the build directory (default build/, made with
#   `cmake --build build --target package`).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

shopt -s nullglob
debs=("$build"/tolvi-pro-desktop_*.deb)
rpms=("$build"/tolvi-pro-desktop-*.rpm)
if ((${#debs[@]} != 1 || ${#rpms[@]} != 1)); then
  echo "expected one .deb and one .rpm in $build/, found: ${debs[*]} ${rpms[*]}" >&2
  exit 1
fi
deb=${debs[0]}
rpm=${rpms[0]}

echo "== desktop-file-validate"
# It prints its findings and exits 0 for hints and warnings: any output at all counts as failure.
out=$(desktop-file-validate packaging/com.quenvar.tolvipro.desktop.desktop 2>&1) || {
  echo "$out"
  exit 1
}
if [[ -n "$out" ]]; then
  echo "$out"
  exit 1
fi
echo "ok"

echo "== appstreamcli validate --no-net"
appstreamcli validate --no-net --pedantic --explain packaging/com.quenvar.tolvipro.desktop.metainfo.xml

echo "== lintian $(basename "$deb")"
# Root is what CI and the build machines run as; lintian only remarks on it.
lintian --allow-root --fail-on error,warning --display-info "$deb"
echo "ok"

echo "== .rpm and .deb hold the same files"
deb_files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort)
rpm_files=$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm" 2>/dev/null |
  awk '$1 !~ /^d/ { print $2 }' | sort)
if [[ "$deb_files" != "$rpm_files" ]]; then
  diff <(echo "$deb_files") <(echo "$rpm_files") || true
  exit 1
fi
echo "ok: $(echo "$deb_files" | wc -l) files"
