#!/usr/bin/env bash
# Takes a picture of the window as it starts, under a virtual X server, for
# the README: docs/okikae.png. Xvfb runs no window manager, so the picture
# shows the client area without a title bar, at the window's place 7,7.
# Usage: scripts/screenshot.sh [build folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
if [ ! -x "$build/okikae" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target okikae
fi
mkdir -p docs
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
shot="$PWD/docs/okikae.png"
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  "$1" & p=$!
  sleep 2
  import -window root -crop 872x673+0+0 "$2"
  kill $p' sh "$PWD/$build/okikae" "$shot"
echo "wrote $shot"
