#!/usr/bin/env bash
# End to end, as a user works: three files dragged from a real file manager
# (pcmanfm) onto the okikae window, the patterns typed, 置換(&Z) pressed, the
# "Finished!" box closed, and the files checked byte for byte.
#
# Runs on a private X server with no window manager, so it needs no desktop
# and runs as root. Exit 77 (skipped) only when a tool is missing.
#
# Usage: e2e_drag.sh path/to/okikae
set -euo pipefail

okikae=$(realpath "$1")
readonly skip=77

for tool in Xvfb xdotool pcmanfm; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
    exit $skip
  fi
done

work=$(mktemp -d /tmp/okikae-e2e.XXXXXX)
xvfb_pid='' okikae_pid='' session_pid='' pcmanfm_pid=''
passed=0
# Stops what this test started, by process id: pcmanfm first, so that its
# session bus ends with it, the X server last.
cleanup() {
  if [[ -n $pcmanfm_pid ]]; then
    kill "$pcmanfm_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pcmanfm_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  if [[ -n $session_pid ]]; then wait "$session_pid" 2>/dev/null || true; fi
  local pid
  for pid in $okikae_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [[ $passed == 1 ]]; then
    rm -rf "$work"
  else
    echo "kept $work for inspection (screen.png, *.log)"
  fi
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  import -display "${DISPLAY:-}" -window root "$work/screen.png" 2>/dev/null || true
  exit 1
}

# Waits up to $1 seconds for a command to succeed.
wait_for() {
  local seconds=$1
  shift
  local tries=$((seconds * 10))
  while ((tries-- > 0)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# --- the files: ASCII only, so any locale's code page reads them alike ---
files=$work/files
mkdir -p "$files"
printf 'xAy\nA\n' >"$files/a.txt"
printf 'AA\r\nA' >"$files/b c.txt"
printf 'zzA\nA\n\n' >"$files/日本語.txt"
declare -A expected=(
  ["a.txt"]=$'xBy\r\nB\r\n'
  ["b c.txt"]=$'BB\r\nB'
  ["日本語.txt"]=$'zzB\r\nB\r\n\r\n'
)

# --- a private session: own X server, home, config and runtime folders ---
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The test command runs Qt offscreen; this test needs the real X11 window.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY SESSION_MANAGER
# No bus of the caller's, and none started behind this test's back: a bus
# address that leads nowhere keeps libraries from launching one.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-session-bus

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for 20 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(head -n1 "$work/display")

# --- pcmanfm: a fixed, quiet setup; icons view without the side pane ---
mkdir -p "$XDG_CONFIG_HOME/pcmanfm/default" "$XDG_CONFIG_HOME/libfm"
cat >"$XDG_CONFIG_HOME/libfm/libfm.conf" <<'EOF'
[config]
single_click=0
confirm_del=1
quick_exec=1
[ui]
big_icon_size=48
EOF
cat >"$XDG_CONFIG_HOME/pcmanfm/default/pcmanfm.conf" <<'EOF'
[config]
bm_open_method=0
[volume]
mount_on_startup=0
mount_removable=0
autorun=0
[ui]
always_show_tabs=0
win_width=640
win_height=480
side_pane_mode=hidden;places
view_mode=icon
show_hidden=0
sort=name;ascending;
show_statusbar=1
EOF

# Visible top-level windows of a class, at least 100 pixels wide.
windows_of_class() {
  local id
  for id in $(xdotool search --onlyvisible --class "$1" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    if ((WIDTH >= 100)); then echo "$id"; fi
  done
}
one_window_of_class() {
  local found
  found=$(windows_of_class "$1" | head -n1)
  [[ -n $found ]] && echo "$found"
}

"$okikae" >"$work/okikae.log" 2>&1 &
okikae_pid=$!
wait_for 20 one_window_of_class okikae >/dev/null || fail "the okikae window did not appear"
main_window=$(one_window_of_class okikae)

# pcmanfm gets a session bus of its own when one can be made; the bus ends
# when pcmanfm does, so pcmanfm itself is what cleanup stops.
session=()
if command -v dbus-run-session >/dev/null; then session=(dbus-run-session --); fi
"${session[@]}" sh -c 'echo $$ >"$1"; exec pcmanfm --no-desktop "$2"' sh "$work/pcmanfm.pid" "$files" \
  >"$work/pcmanfm.log" 2>&1 &
session_pid=$!
wait_for 10 test -s "$work/pcmanfm.pid" || fail "pcmanfm did not start"
pcmanfm_pid=$(cat "$work/pcmanfm.pid")
wait_for 30 one_window_of_class pcmanfm >/dev/null || fail "the pcmanfm window did not appear"
file_window=$(one_window_of_class pcmanfm)
# No window manager: windows stand where they are put. The file manager
# goes to the right of the okikae window, which opens at 7,7.
xdotool windowmove --sync "$file_window" 900 50
xdotool windowsize --sync "$file_window" 640 480
sleep 2 # let pcmanfm lay out its icons

eval "$(xdotool getwindowgeometry --shell "$main_window")"
main_x=$X main_y=$Y
# Client places of the okikae window's controls (its layout, in pixels).
at_main() { echo $((main_x + $1)) $((main_y + $2)); }
read -r memo1_x memo1_y < <(at_main 204 92)
read -r memo2_x memo2_y < <(at_main 204 240)

# --- the drag: select all in pcmanfm, then drag the first icon ---
# The first icon of the icons view, relative to pcmanfm's window; an empty
# spot of the folder view is clicked first so that ctrl+a reaches it.
icon_x=$((900 + 50)) icon_y=$((50 + 95))
xdotool mousemove 1400 400 click 1
sleep 0.5
xdotool key ctrl+a
sleep 0.5
xdotool mousemove "$icon_x" "$icon_y"
sleep 0.3
xdotool mousedown 1
# Onto the search box: a text box, which must hand the drop to the list.
for step in $(seq 1 30); do
  xdotool mousemove $((icon_x + (memo1_x - icon_x) * step / 30)) $((icon_y + (memo1_y - icon_y) * step / 30))
  sleep 0.05
done
xdotool mousemove "$memo1_x" "$((memo1_y + 2))"
sleep 0.3
xdotool mouseup 1
sleep 1

# --- the patterns: "A" into the search box, "B" into the replacement box ---
xdotool windowfocus --sync "$main_window"
xdotool mousemove "$memo1_x" "$memo1_y" click 1
sleep 0.3
# The X server delivers keys asynchronously; give each one a moment.
xdotool key alt+q
sleep 0.5
xdotool type --delay 50 "A"
xdotool mousemove "$memo2_x" "$memo2_y" click 1
sleep 0.3
xdotool key alt+w
sleep 0.5
xdotool type --delay 50 "B"
sleep 0.3
xdotool key alt+z

# --- the "Finished!" box: a second okikae window ---
finished_box() { windows_of_class okikae | grep -vx "$main_window" | head -n1 | grep .; }
wait_for 30 finished_box >/dev/null || fail "no \"Finished!\" box appeared"
box=$(finished_box)
import -display "$DISPLAY" -window root "$work/finished.png" 2>/dev/null || true
eval "$(xdotool getwindowgeometry --shell "$box")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 3))
xdotool windowfocus --sync "$box"
xdotool key Return
wait_for 10 bash -c "! xdotool search --onlyvisible --class okikae 2>/dev/null | grep -qx $box" ||
  fail "the \"Finished!\" box did not close on Return"
kill -0 "$okikae_pid" 2>/dev/null || fail "okikae ended early"

# --- the files, byte for byte; no backups (the switch stays unticked) ---
for name in "${!expected[@]}"; do
  if ! cmp -s "$files/$name" <(printf '%s' "${expected[$name]}"); then
    echo "content of $name:"
    od -c "$files/$name" | head
    fail "$name was not rewritten as expected"
  fi
done
count=$(find "$files" -mindepth 1 | wc -l)
((count == 3)) || fail "the folder holds $count entries, 3 expected"

passed=1
echo "PASS: three files dragged from pcmanfm, replaced and checked"
