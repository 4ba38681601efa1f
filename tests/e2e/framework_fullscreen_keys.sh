#!/bin/bash
# The framework on a real display: after Alt+Enter to fullscreen and back, the keys reach the
# program again (Esc ends it with 0).
set -u
E2E_NAME=framework_fullscreen_keys
source "$(cd "$(dirname "$0")" && pwd)/lib/framework_app.sh"
source "$HERE/lib/framework_fullscreen_trip.sh"

# Esc in the window that came back: the keys must reach the program again.
press "$WINDOW" Escape
expect_exit "Esc after the switch back (keys do not reach the program)"
echo "framework keys after fullscreen end-to-end: passed (screenshots in $OUT)"
