#!/bin/sh
# tools/install.sh BUILD PREFIX [DESTDIR]
# `cmake --install BUILD --prefix PREFIX --strip` under DESTDIR, after noting
# in BUILD/install-made-dirs each directory the install is about to make, so
# that tools/uninstall.sh removes those it leaves empty and no others.
set -eu
[ $# -ge 2 ] || { echo "usage: $0 BUILD PREFIX [DESTDIR]" >&2; exit 2; }
build=$1 prefix=$2 destdir=${3:-}
# One spelling of each folder: no slash at the end of either.
while [ "${prefix%/}" != "$prefix" ]; do prefix=${prefix%/}; done
[ -n "$prefix" ] || prefix=/
while [ "${destdir%/}" != "$destdir" ]; do destdir=${destdir%/}; done
[ -f "$build/cmake_install.cmake" ] || { echo "install: $build holds no build; run make demo-build first" >&2; exit 1; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
record="$build/install-made-dirs"
touch "$record"
# Every directory of the install and the ones above it up to the root: those
# missing now are the ones the install makes.
(cd "$stage" && find . -mindepth 1 -type d) | while IFS= read -r d; do
  d=$destdir${d#.}
  while [ -n "$d" ] && [ "$d" != / ] && [ "$d" != . ]; do
    [ -d "$d" ] || echo "$d"
    d=$(dirname "$d")
  done
done | sort -u | cat - "$record" | sort -u >"$stage.record"
mv "$stage.record" "$record"
DESTDIR=$destdir cmake --install "$build" --prefix "$prefix" --strip
