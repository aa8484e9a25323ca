#!/usr/bin/env bash
# Installs the Debian packages that a make target needs and that are missing.
#
#   scripts/install-deps.sh TARGET      (modules, demo, test, bench, fuzz; all: every package)
#
# The packages and their targets are listed in scripts/debian-packages.txt. As root it runs
# apt-get; otherwise it prints the one apt-get line to run and fails.
set -euo pipefail
target=${1:?usage: scripts/install-deps.sh TARGET (modules, demo, test, bench, fuzz or all)}
here=$(cd "$(dirname "$0")" && pwd)
missing=()
while read -r pkg targets; do
  case "$pkg" in ''|'#'*) continue ;; esac
  [ -n "$targets" ] || targets=test
  if [ "$target" != all ] && ! grep -qw -- "$target" <<<"$targets"; then continue; fi
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done < "$here/debian-packages.txt"
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages for make $target. Run, as root:"
  echo "  apt-get update && apt-get install -y ${missing[*]}"
  exit 1
fi
echo "Installing for make $target: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q "${missing[@]}"
