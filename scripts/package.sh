#!/usr/bin/env bash
# Builds the Debian package okikae_<version>_<arch>.deb from a fresh release
# build (build-package/), checks it with lintian, and prints its path last.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build-package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DOKIKAE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" >/dev/null
rm -f "$build"/okikae_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$PWD/$build"/okikae_*.deb)
lintian --fail-on error "$deb" >&2
echo "$deb"
