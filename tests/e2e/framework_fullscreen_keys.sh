#!/bin/bash
# The framework on a real display: after Alt+Enter to fullscreen and back, the keys reach the
# program again (Esc ends it with 0).
set -u
E2E_NAME=framework_fullscreen_keys
source "$(cd "$(dirname "$0")" && pwd)/lib/framework_app.sh"
source "$HERE/lib/framework_fullscreen_trip.sh"

# Esc in the window that came back: the keys must reach the program again.
press "$WINDOW" Escape
for i in $(seq 1 100); do
  kill -0 "$APP_PID" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$APP_PID" 2>/dev/null && fail "Esc after the switch back did not end the program (keys do not reach it)"
wait "$APP_PID"
CODE=$?
APP_PID=""
[ "$CODE" -eq 0 ] || fail "exit code $CODE"
echo "framework keys after fullscreen end-to-end: passed (screenshots in $OUT)"
