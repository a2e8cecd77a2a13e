#!/usr/bin/env bash
# The window under a real window manager (openbox, on a private X server), at
# a scale of 1 and of 2: the window with its frame lies on the screen, and
# the "Finished!" box opens centred on the window with its title bar and the
# application title as caption, wide enough for the title bar to show it. With --screenshots DIR, also pictures the
# whole screen at each scale (okikae-scale1.png, okikae-scale2.png) for
# docs/window.md.
#
# Exit 77 (skipped) only when a tool is missing.
# Usage: e2e_boxes.sh path/to/okikae [--screenshots DIR]
set -euo pipefail

okikae=$(realpath "$1")
shots=''
if [[ ${2:-} == --screenshots ]]; then
  shots=$(realpath -m "$3")
  mkdir -p "$shots"
fi
readonly skip=77

for tool in Xvfb openbox xdotool xprop import; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
    exit $skip
  fi
done

work=$(mktemp -d /tmp/okikae-boxes.XXXXXX)
xvfb_pid='' wm_pid='' okikae_pid=''
passed=0
# Stops what this test started, by process id, the X server last.
stop_session() {
  local pid
  for pid in $okikae_pid $wm_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  okikae_pid='' wm_pid='' xvfb_pid=''
}
cleanup() {
  stop_session
  if [[ $passed == 1 ]]; then rm -rf "$work"; else echo "kept $work for inspection (*.png, *.log)"; fi
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  import -display "${DISPLAY:-}" -window root "$work/screen.png" 2>/dev/null || true
  exit 1
}

wait_for() {
  local tries=$(($1 * 10))
  shift
  while ((tries-- > 0)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY SESSION_MANAGER QT_SCALE_FACTOR
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-session-bus

visible_windows_of_class() {
  local id
  for id in $(xdotool search --onlyvisible --class "$1" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    if ((WIDTH >= 50)); then echo "$id"; fi
  done
}

# The frame the window manager put around a window: left right top bottom.
frame_extents() {
  xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ','
}

# Sets X Y WIDTH HEIGHT to a window's outer rectangle, its frame included.
outer_geometry() {
  local left right top bottom
  read -r left right top bottom < <(frame_extents "$1")
  eval "$(xdotool getwindowgeometry --shell "$1")"
  X=$((X - left)) Y=$((Y - top)) WIDTH=$((WIDTH + left + right)) HEIGHT=$((HEIGHT + top + bottom))
  FRAME_TOP=$top
}

# An X server of the screen size $1 (WxH) with openbox on it; false when
# openbox does not come up.
start_server_and_manager() {
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_for 20 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=:$(head -n1 "$work/display")
  : >"$work/display"
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  wait_for 20 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'
}

# One session: $1 the scale, $2 the screen's size (WxH).
check_at_scale() {
  local scale=$1 screen=$2
  local screen_w=${screen%x*} screen_h=${screen#*x}
  # A loaded machine now and then loses a server as it starts: a second try.
  start_server_and_manager "$screen" || { stop_session; start_server_and_manager "$screen"; } ||
    fail "openbox did not start"

  QT_SCALE_FACTOR=$scale "$okikae" >"$work/okikae-$scale.log" 2>&1 &
  okikae_pid=$!
  wait_for 20 bash -c "xdotool search --onlyvisible --class okikae >/dev/null 2>&1" || fail "no okikae window at scale $scale"
  sleep 1 # the window manager frames and places the window
  local main
  main=$(visible_windows_of_class okikae | head -n1)
  outer_geometry "$main"
  local main_x=$X main_y=$Y main_w=$WIDTH main_h=$HEIGHT
  echo "scale $scale on $screen: window $main_w x $main_h at $main_x,$main_y"
  ((main_x >= 0 && main_y >= 0 && main_x + main_w <= screen_w && main_y + main_h <= screen_h)) ||
    fail "at scale $scale the window ($main_w x $main_h at $main_x,$main_y) leaves the $screen screen"
  if [[ -n $shots ]]; then
    import -window root "$shots/okikae-scale$scale.png"
  fi

  # An empty list: 置換(&Z) finishes at once.
  xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
  sleep 0.3
  xdotool key alt+z
  finished_box() { visible_windows_of_class okikae | grep -vx "$main" | head -n1 | grep .; }
  wait_for 20 finished_box >/dev/null || fail "no \"Finished!\" box at scale $scale"
  sleep 0.5
  local box
  box=$(finished_box)
  outer_geometry "$box"
  local title
  title=$(xdotool getwindowname "$box")
  echo "scale $scale: box \"$title\" $WIDTH x $HEIGHT at $X,$Y, title bar $FRAME_TOP pixels"
  [[ $title == okikae ]] || fail "the box's caption is \"$title\", not the application title"
  ((FRAME_TOP > 5)) || fail "the box has no title bar"
  # The title bar shows an icon and three buttons, each about as wide as the
  # bar is high, beside the caption (some 8 pixels a letter).
  ((WIDTH >= 4 * FRAME_TOP + 8 * ${#title})) ||
    fail "the box is $WIDTH pixels wide at scale $scale: no room for its caption in a $FRAME_TOP-pixel title bar"
  # Centred on the window; Qt places the box before the window manager has
  # framed it, so it may stand up to a title bar higher. (Centred on the
  # screen, it would stand hundreds of pixels off.)
  local dx=$(((X + WIDTH / 2) - (main_x + main_w / 2))) dy=$(((Y + HEIGHT / 2) - (main_y + main_h / 2)))
  ((dx >= -10 && dx <= 10 && dy >= -(FRAME_TOP + 10) && dy <= 10)) ||
    fail "the box's centre is $dx,$dy off the window's at scale $scale"
  xdotool windowactivate --sync "$box" 2>/dev/null || true
  xdotool key Return
  wait_for 10 bash -c "! xdotool search --onlyvisible --class okikae 2>/dev/null | grep -qx $box" ||
    fail "the box did not close on Return"
  stop_session
}

check_at_scale 1 1920x1080
check_at_scale 2 1920x1080
passed=1
echo "PASS: window on the screen and the box centred on it with its caption, at scales 1 and 2"
