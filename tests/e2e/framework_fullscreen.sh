#!/bin/bash
# The framework on a real display: Alt+Enter switches to fullscreen by a reset of the device (the
# window covers the screen, the back buffer has the display's size), Alt+Enter again comes back to
# a window at the old placement with the old back-buffer size; File > Exit then ends it with 0.
set -u
E2E_NAME=framework_fullscreen
source "$(cd "$(dirname "$0")" && pwd)/lib/framework_app.sh"
source "$HERE/lib/framework_fullscreen_trip.sh"

# File > Exit from the menu bar that came back.
xdotool mousemove --window "$WINDOW" 18 12 click 1
sleep 0.5
xdotool mousemove --window "$WINDOW" 30 56 click 1
expect_exit "File > Exit"
echo "framework fullscreen end-to-end: passed (screenshots in $OUT)"
