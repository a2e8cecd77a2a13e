#!/usr/bin/env bash
# Pictures the window for docs/window.md under a virtual X server with the
# openbox window manager: docs/okikae-scale1.png (scale 1, a 1920 x 1080
# screen) and docs/okikae-scale2.png (QT_SCALE_FACTOR=2, 1920 x 1080). The
# same run checks the window and the "Finished!" box (gui/tests/e2e_boxes.sh).
# Usage: scripts/screenshot.sh [build folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
if [ ! -x "$build/okikae" ]; then
  export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"  # for a new folder only
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target okikae
fi
bash gui/tests/e2e_boxes.sh "$build/okikae" --screenshots docs
echo "wrote docs/okikae-scale1.png and docs/okikae-scale2.png"
