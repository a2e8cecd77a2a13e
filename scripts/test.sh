#!/usr/bin/env bash
# Builds everything and runs every test: once as released, once under
# AddressSanitizer and UndefinedBehaviorSanitizer; then builds without the
# window, with Qt out of reach, and runs the tests of what that builds; last
# builds the Debian packages from a copy of the tree, as a new user would.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# Qt needs no display for the window's tests, and wants a private runtime folder.
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"

jobs=$(nproc)
# Ninja for a build folder made here; one made before keeps its own generator.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"

# The presets (CMakePresets.json) say how each tree is built and tested.
for preset in release sanitize nowindow; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "== packages"
packaging/tests/fresh_package_test.sh
