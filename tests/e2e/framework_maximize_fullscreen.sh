#!/bin/bash
# The framework on a real display: maximise (a double click on the title bar), Alt+Enter, Alt+Enter
# comes back maximised (read from _NET_WM_STATE), and restoring gives the window its normal size
# and place again, with a back buffer of the old client size.
set -u
E2E_NAME=framework_maximize_fullscreen
source "$(cd "$(dirname "$0")" && pwd)/lib/framework_app.sh"

start_x_session 1280x1024 || exit 1
start_app
sleep 0.5
maximised() { xprop -id "$WINDOW" _NET_WM_STATE | grep -q '_NET_WM_STATE_MAXIMIZED_VERT.*_NET_WM_STATE_MAXIMIZED_HORZ'; }
title_double_click() {
  local x y
  read -r x y _ _ <<<"$(window_geometry "$WINDOW")"
  xdotool mousemove $((x + 150)) $((y - 10)) click --repeat 2 --delay 80 1
}
NORMAL=$(window_geometry "$WINDOW")

title_double_click
sleep 1.5
maximised || fail "the double click did not maximise: $(xprop -id "$WINDOW" _NET_WM_STATE)"
press "$WINDOW" alt+Return
wait_for_lines '^toggled 0 ' 1 10 || fail "Alt+Enter did not switch to fullscreen"
sleep 1
press "$WINDOW" alt+Return
wait_for_lines '^toggled 1 ' 1 10 || fail "Alt+Enter did not switch back"
sleep 1.5
maximised || fail "back from fullscreen, the window is not maximised: $(xprop -id "$WINDOW" _NET_WM_STATE)"
screenshot_root "$OUT/back_maximised.png"

title_double_click
sleep 1.5
maximised && fail "the double click did not restore the window"
screenshot_root "$OUT/restored.png"
[ "$(window_geometry "$WINDOW")" = "$NORMAL" ] || fail "restored to $(window_geometry "$WINDOW"), not the normal $NORMAL"
[ "$(grep '^reset ' "$OUT/stdout.txt" | tail -n 1)" = "reset 1 320x240" ] ||
  fail "last reset: $(grep '^reset ' "$OUT/stdout.txt" | tail -n 1), not the old client size"

press "$WINDOW" Escape
expect_exit Esc
echo "framework maximise and fullscreen end-to-end: passed (screenshots in $OUT)"
