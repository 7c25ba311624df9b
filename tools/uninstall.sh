#!/bin/sh
# tools/uninstall.sh BUILD PREFIX [DESTDIR]
# Removes what `cmake --install BUILD --prefix PREFIX` puts under DESTDIR. The
# list comes from an install of the same build into a scratch folder, so it is
# exactly what an install writes, whatever was installed before or since.
# Directories go when they are left empty and tools/install.sh noted that it
# made them (BUILD/install-made-dirs), and the suite's own ones under
# PREFIX/lib and PREFIX/share/doc, which bear its name, go in any case.
set -eu
[ $# -ge 2 ] || { echo "usage: $0 BUILD PREFIX [DESTDIR]" >&2; exit 2; }
build=$1 prefix=$2 destdir=${3:-}
# One spelling of each folder: no slash at the end of either.
while [ "${prefix%/}" != "$prefix" ]; do prefix=${prefix%/}; done
[ -n "$prefix" ] || prefix=/
while [ "${destdir%/}" != "$destdir" ]; do destdir=${destdir%/}; done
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
root="$destdir$prefix"
record="$build/install-made-dirs"
[ -f "$record" ] || : >"$record"
{
  for own in lib share/doc; do
    [ -d "$stage$prefix/$own" ] || continue
    (cd "$stage$prefix/$own" && find . -mindepth 1 -type d) | while IFS= read -r d; do echo "$root/$own${d#.}"; done
  done
  (cd "$stage$prefix" && find . -mindepth 1 -type d) | while IFS= read -r d; do echo "$root${d#.}"; done |
    grep -Fx -f "$record" || true
  # The root itself and the directories above it, where an install made them.
  d=$root
  while [ -n "$d" ] && [ "$d" != / ] && [ "$d" != . ]; do
    grep -Fx -- "$d" "$record" || true
    d=$(dirname "$d")
  done
} | sort -u | awk '{ print length($0), $0 }' | sort -rn | cut -d' ' -f2- | while IFS= read -r d; do
  # Longest first: a folder comes before those above it, which its removal may empty.
  if [ -d "$d" ] && rmdir "$d" 2>/dev/null; then echo "removed $d/"; fi
done
# What is gone is no longer the install's to remove.
while IFS= read -r d; do if [ -d "$d" ]; then echo "$d"; fi; done <"$record" >"$stage/record"
mv "$stage/record" "$record"
