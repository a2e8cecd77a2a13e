#!/usr/bin/env bash
# Builds the Debian package okikae_<version>_<arch>.deb from a fresh release
# build (build-package/), checks it with lintian, and prints its path last.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build-package
# Ninja for a build folder made here; one made before keeps its own generator.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DOKIKAE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" >/dev/null
rm -f "$build"/okikae_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$PWD/$build"/okikae_*.deb)
lintian --fail-on error "$deb" >&2
echo "$deb"
