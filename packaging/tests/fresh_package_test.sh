#!/usr/bin/env bash
# Builds both packages as a new user would, with scripts/package.sh (Debian's
# flags, lintian --pedantic, hardening), in a copy of this tree without its
# build folders, and checks how they split the programs. The copy keeps this
# tree's build-package/ as it is.
# Usage: fresh_package_test.sh
set -euo pipefail
tree=$(cd "$(dirname "$0")/../.." && pwd)
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT

tar -C "$tree" --exclude='./build*' --exclude=./.git --exclude=./bench/out -cf - . |
  tar -C "$copy" -xf -
paths=$("$copy/scripts/package.sh")
mapfile -t debs <<< "$paths"
[ ${#debs[@]} -eq 2 ] || { echo "FAIL: scripts/package.sh made no two packages" >&2; exit 1; }
version=$(dpkg-deb -f "${debs[1]}" Version)
"$tree/packaging/tests/split_check.sh" "${debs[0]}" "${debs[1]}" "$version"
echo "packages built and checked: ${debs[*]##*/}"
