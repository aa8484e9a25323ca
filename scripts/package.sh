#!/usr/bin/env bash
# Builds the Octave source package dist/quadstats-<version>.tar.gz: `pkg install` on it
# compiles the four modules with mkoctfile (package/src/Makefile) and installs them with their
# help files and the chunked runner (toolbox/). The version is the project's, from
# CMakeLists.txt.
#
#   scripts/package.sh [output-folder]      (default: dist/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
outdir=${1:-$root/dist}
mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)

version=$(sed -n 's/^project(quadstats VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "package: no project version in CMakeLists.txt" >&2; exit 1; }
# Date and file times of the last commit, so that the same tree gives the same package.
stamp=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
date=$(date -u -d "@$stamp" +%Y-%m-%d)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
name=quadstats-$version
pkg=$stage/$name
mkdir -p "$pkg/src" "$pkg/inst/private"

sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$date/" "$root/package/DESCRIPTION" > "$pkg/DESCRIPTION"
cp "$root/package/COPYING" "$root/package/INDEX" "$pkg/"
cp "$root/package/src/Makefile" "$pkg/src/"

# C++ sources of the modules, in the folders they include each other by: the files of the
# work tree that git does not ignore (outside a git work tree, every source file there).
# The straightforward passes of core/reference/ are for the tests only and stay out.
list_sources() {
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" ls-files --cached --others --exclude-standard -- console splines warping core mex
  else
    (cd "$root" && find console splines warping core mex -type f -print)
  fi | grep -E '\.(h|cpp)$' | grep -v '^core/reference/'
}
list_sources |
  while read -r f; do
    mkdir -p "$pkg/src/$(dirname "$f")"
    cp "$root/$f" "$pkg/src/$f"
  done
for module in quadstats_mex quadstats0_mex quadstats_log_mex quadstats0_log_mex quadstats_warp_mex; do
  cp "$root/mex/$module.m" "$pkg/src/mex/"
done

# User functions.
cp "$root/toolbox/"quadstats_*.m "$pkg/inst/"
cp "$root/toolbox/private/"*.m "$pkg/inst/private/"

tarball=$outdir/$name.tar.gz
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
    -cf - "$name" | gzip -n > "$tarball"
echo "package: $tarball"
echo "install in Octave with:  pkg install $tarball   then  pkg load quadstats"
