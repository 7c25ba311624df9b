#!/bin/sh
# tools/uninstall.sh BUILD PREFIX [DESTDIR]
# Removes what `cmake --install BUILD --prefix PREFIX` puts under DESTDIR. The
# list comes from an install of the same build into a scratch folder, so it is
# exactly what an install writes, whatever was installed before or since.
# Directories are left in place, but for the suite's own ones under PREFIX/lib
# and PREFIX/share/doc.
set -eu
[ $# -ge 2 ] || { echo "usage: $0 BUILD PREFIX [DESTDIR]" >&2; exit 2; }
build=$1 prefix=$2 destdir=${3:-}
[ -f "$build/cmake_install.cmake" ] || { echo "uninstall: $build holds no build; run make demo-build first" >&2; exit 1; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$stage" && find . ! -type d) | sed 's|^\.||' | while IFS= read -r f; do
  if [ -e "$destdir$f" ] || [ -L "$destdir$f" ]; then
    rm -f "$destdir$f"
    echo "removed $destdir$f"
  fi
done
for own in lib share/doc; do
  [ -d "$stage$prefix/$own" ] || continue
  (cd "$stage$prefix/$own" && find . -mindepth 1 -depth -type d) | sed 's|^\.||' | while IFS= read -r d; do
    rmdir "$destdir$prefix/$own$d" 2>/dev/null || true
  done
done
