#!/usr/bin/env bash
# The windowing layer as a user meets it: the demo program under Xvfb and openbox, driven with
# xdotool and read with ImageMagick. A 512 by 512 client area under menu 141, the loading text,
# presented frames, dialog 144 with working lists and radio buttons, a message box with its icon,
# fullscreen and back, a user resize, and File > Exit.
# Usage: win32_demo.sh BUILD_DIR   (screenshots go to BUILD_DIR/e2e-artifacts/)
set -u
BUILD="${1:?build folder}"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/lib/x_session.sh"
APP="$BUILD/tests/scanblur-app-win32_demo"
OUT="$BUILD/e2e-artifacts"
mkdir -p "$OUT"
LOG="$OUT/win32_demo.log"
failures=0
check() {  # check NAME COMMAND...
  local name="$1"
  shift
  if "$@"; then echo "ok: $name"; else echo "FAILED: $name" >&2; failures=$((failures + 1)); fi
}
logged() { grep -q -- "$1" "$LOG"; }
wait_logged() {  # wait_logged TEXT SECONDS
  local i
  for i in $(seq 1 $((${2:-5} * 10))); do
    logged "$1" && return 0
    sleep 0.1
  done
  return 1
}
distinct_colours() { convert "$1" -format %k info:; }

start_x_session 1280x1024 || exit 1
trap 'kill "${APP_PID:-}" 2>/dev/null; stop_x_session' EXIT

"$APP" >"$LOG" 2>&1 &
APP_PID=$!
WID=$(wait_for_window '^main$' 10) || { echo "FAILED: no window" >&2; exit 1; }
check "client area 512 by 512" wait_logged "window client 512 512" 5
check "the display mode comes from the X server" logged "display 1280 1024 at"
check "the desktop format is X8R8G8B8 on a 24-bit screen" logged "display format 22,"
sleep 0.3
import -window "$WID" "$OUT/loading.png"
read -r _ _ W H <<<"$(window_geometry "$WID")"
check "window is the client plus the menu bar" test "$W" -eq 512 -a "$H" -gt 512 -a "$H" -lt 560
check "loading text before the frames" test "$(distinct_colours "$OUT/loading.png")" -gt 3
check "frames are presented" wait_logged "frames start" 5
sleep 0.5
import -window "$WID" "$OUT/window.png"
check "the picture fills the client area" test "$(distinct_colours "$OUT/window.png")" -gt 200

xdotool windowactivate --sync "$WID" >/dev/null 2>&1
sleep 0.2
# Another program takes the focus and gives it back: WM_ACTIVATEAPP both ways.
"$APP" >"$OUT/other.log" 2>&1 &
OTHER_PID=$!
OTHER=""
for i in $(seq 1 50); do
  OTHER=$(xdotool search --onlyvisible --name '^main$' 2>/dev/null | grep -v "^$WID\$" | head -n 1)
  [ -n "$OTHER" ] && break
  sleep 0.1
done
[ -n "$OTHER" ] && xdotool windowactivate --sync "$OTHER" >/dev/null 2>&1
check "losing the focus deactivates the application" wait_logged "WM_ACTIVATEAPP 0" 3
kill "$OTHER_PID" 2>/dev/null
wait "$OTHER_PID" 2>/dev/null
xdotool windowactivate --sync "$WID" >/dev/null 2>&1
check "getting it back activates it" test "$(grep -c 'WM_ACTIVATEAPP 1' "$LOG")" -ge 2
sleep 0.2

# F2: the settings dialog; pick a resolution and the Fullscreen radio button, then Esc.
xdotool key F2
check "F2 opens dialog 144" wait_logged "dialog open" 5
DLG=$(wait_for_window '^Direct3D Settings$' 5)
check "dialog window appears" test -n "$DLG"
sleep 0.5
import -window "$DLG" "$OUT/dialog.png"
read -r RX RY <<<"$(sed -n 's/^control 1004 at //p' "$LOG")"
read -r FX FY <<<"$(sed -n 's/^control 1018 at //p' "$LOG")"
xdotool mousemove "$RX" "$RY" click 1
sleep 0.5
import -window root "$OUT/dialog-list-open.png"
xdotool key Down Return
check "a picked list item notifies the dialog" wait_logged "dialog list 1004 item 1" 3
xdotool mousemove "$FX" "$FY" click 1
check "a clicked radio button is checked" wait_logged "dialog radio 1018 checked 1" 3
xdotool key Escape
check "Esc cancels the dialog" wait_logged "dialog result 2" 3
xdotool key F2
wait_logged "dialog open" 5
sleep 0.5
xdotool key Return
check "Enter presses the default button" wait_logged "dialog result 1" 3

# M: a message box with the error icon and an OK button; Enter answers OK.
xdotool windowactivate --sync "$WID" >/dev/null 2>&1
xdotool key m
sleep 1
BOX=$(xdotool search --onlyvisible --name '^main$' 2>/dev/null | grep -v "^$WID\$" | head -n 1)
check "message box window appears" test -n "$BOX"
[ -n "$BOX" ] && import -window "$BOX" "$OUT/message-box.png"
xdotool key Return
check "Enter answers the box with OK" wait_logged "message box answered 1" 3

# Alt+Enter: fullscreen through the window manager, then back to the old placement.
xdotool windowactivate --sync "$WID" >/dev/null 2>&1
read -r X0 Y0 W0 H0 <<<"$(window_geometry "$WID")"
xdotool key alt+Return
check "Alt+Enter goes fullscreen" wait_logged "fullscreen 1 client 1280 1024" 3
sleep 0.5
read -r XF YF WF HF <<<"$(window_geometry "$WID")"
check "the window covers the screen" test "$XF" -eq 0 -a "$YF" -eq 0 -a "$WF" -eq 1280 -a "$HF" -eq 1024
import -window root "$OUT/fullscreen.png"
xdotool key alt+Return
check "Alt+Enter returns to the window" wait_logged "fullscreen 0 client 512 512" 3
sleep 0.5
read -r X1 Y1 W1 H1 <<<"$(window_geometry "$WID")"
check "the old placement comes back" test $((X1 - X0)) -ge -1 -a $((X1 - X0)) -le 1 -a $((Y1 - Y0)) -ge -1 -a $((Y1 - Y0)) -le 1 -a "$W1" -eq "$W0"
# Keys still work after the round trip: F2 opens the dialog again, Esc closes only the dialog.
xdotool key F2
for i in $(seq 1 30); do [ "$(grep -c 'dialog open' "$LOG")" -ge 3 ] && break; sleep 0.1; done
check "F2 after the round trip opens the dialog" test "$(grep -c 'dialog open' "$LOG")" -ge 3
sleep 0.5
xdotool key Escape
sleep 0.5
check "Esc closes the dialog, not the program" test "$(grep -c 'dialog result 2' "$LOG")" -ge 2 -a "$(grep -c WM_CLOSE "$LOG")" -eq 0

# Minimise and restore, maximise (a double click on the title bar) and restore: WM_SIZE kinds.
xdotool windowminimize "$WID"
check "minimising gives SIZE_MINIMIZED" wait_logged "WM_SIZE 1 0 0" 3
xdotool windowactivate "$WID" >/dev/null 2>&1
check "restoring gives SIZE_RESTORED" wait_logged "WM_SIZE 0 512 512" 3
sleep 0.5
read -r X2 Y2 _ _ <<<"$(window_geometry "$WID")"
xdotool mousemove $((X2 + 200)) $((Y2 - 10)) click --repeat 2 --delay 80 1
check "maximising gives SIZE_MAXIMIZED" wait_logged "WM_SIZE 2 1280" 3
sleep 0.5
import -window root "$OUT/maximized.png"
xdotool mousemove 400 8 click --repeat 2 --delay 80 1
sleep 1
check "restoring from maximised gives the old size" test "$(grep -c 'WM_SIZE 0 512 512' "$LOG")" -ge 2

# A resize by the window manager is one WM_ENTERSIZEMOVE ... WM_EXITSIZEMOVE.
xdotool windowsize "$WID" 640 480
check "user resize is wrapped in the size-move loop" wait_logged "WM_EXITSIZEMOVE client 640" 3

# The minimum tracking size the program gives (100 by 100) holds against a smaller request.
xdotool windowsize "$WID" 20 20
sleep 1
check "the minimum size is honoured" bash -c "grep 'WM_EXITSIZEMOVE client' '$LOG' | tail -1 | awk '{exit !(\$3 >= 90)}'"
xdotool windowsize "$WID" 640 480
sleep 1

# File > Exit with the mouse.
xdotool mousemove --window "$WID" 15 12 click 1
sleep 0.5
import -window root "$OUT/menu.png"
check "opening the menu enters the menu loop" logged "WM_ENTERMENULOOP"
xdotool mousemove --window "$WID" 20 52 click 1
check "File > Exit sends its command" wait_logged "command 40006 0" 3
wait "$APP_PID"
status=$?
APP_PID=""
check "the program ends with code 0" test "$status" -eq 0

echo "log: $LOG"
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  cat "$LOG" >&2
  exit 1
fi
echo "all checks passed"
