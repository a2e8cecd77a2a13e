#!/usr/bin/env bash
# Builds okikae and starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Ninja for a build folder made here; one made before keeps its own generator.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
cmake --preset release >/dev/null
cmake --build --preset release --target okikae
exec build/okikae "$@"
