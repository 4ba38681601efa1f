#!/bin/bash
# The framework on a real display: after Alt+Enter to fullscreen and back, the keys reach the
# program again (Esc ends it with 0). Held back as .pending: the window that returns from
# fullscreen does not get its activation back, so keys sent to it are dropped; rename it to .sh
# once they arrive.
set -u
BUILD="$(cd "$1" && pwd)"
APP="$BUILD/tests/scanblur-app-framework_app"
HERE="$(cd "$(dirname "$0")" && pwd)"
source "$HERE/lib/x_session.sh"

OUT="$BUILD/e2e-shots/framework_fullscreen_keys"
rm -rf "$OUT"
mkdir -p "$OUT"
APP_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
  stop_x_session
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- program output:" >&2
  cat "$OUT/stdout.txt" >&2
  echo "--- program errors:" >&2
  head -n 40 "$OUT/stderr.txt" >&2
  echo "--- files in $OUT" >&2
  exit 1
}

# wait_for_lines PATTERN COUNT SECONDS: until the output holds COUNT lines matching PATTERN.
wait_for_lines() {
  local pattern="$1" count="$2" seconds="${3:-10}" i
  for i in $(seq 1 $((seconds * 10))); do
    [ "$(grep -c -E "$pattern" "$OUT/stdout.txt")" -ge "$count" ] && return 0
    sleep 0.1
  done
  return 1
}
count_lines() { grep -c -E "$1" "$OUT/stdout.txt"; }
last_line() { grep -E "$1" "$OUT/stdout.txt" | tail -n 1; }

# wait_gone ID SECONDS: until the window is no longer viewable.
wait_gone() {
  local id="$1" seconds="${2:-10}" i
  for i in $(seq 1 $((seconds * 10))); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' || return 0
    sleep 0.1
  done
  return 1
}

# press WINDOW KEYS: the keys through the X server's test extension, as a user types them, into
# the window after activating it.
press() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1
  xdotool key --delay 50 "${@:2}"
}


start_x_session 1280x1024 || exit 1
[ -x "$APP" ] || fail "no $APP"

(cd "$OUT" && exec "$APP" >"$OUT/stdout.txt" 2>"$OUT/stderr.txt") &
APP_PID=$!

WINDOW=$(wait_for_window "^framework app$" 20) || fail "no application window"
wait_for_lines '^device 1 320x240 HAL' 1 20 || fail "no windowed hardware device"
FIRST_PLACEMENT=$(last_line '^window ' | cut -d' ' -f2-)
sleep 0.5

press "$WINDOW" alt+Return
wait_for_lines '^toggled 0 ' 1 10 || fail "Alt+Enter did not switch"
[ "$(count_lines '^device ')" -eq 1 ] || fail "the switch re-created the device instead of resetting it"
grep -q '^reset 0 1280x1024$' "$OUT/stdout.txt" || fail "no fullscreen reset to the display's size"
[ "$(last_line '^toggled 0 ')" = "toggled 0 0 0 1280 1024" ] || fail "fullscreen window: $(last_line '^toggled 0 ')"
sleep 0.5
[ "$(window_geometry "$WINDOW")" = "0 0 1280 1024" ] || fail "fullscreen X window: $(window_geometry "$WINDOW")"
screenshot_root "$OUT/fullscreen.png"
CENTRE=$(convert "$OUT/fullscreen.png" -format '%[pixel:p{640,512}]' info:)
[ "$CENTRE" = "srgb(32,96,192)" ] || fail "fullscreen picture shows $CENTRE at the centre"

press "$WINDOW" alt+Return
wait_for_lines '^toggled 1 ' 1 10 || fail "Alt+Enter did not switch back"
[ "$(count_lines '^device ')" -eq 1 ] || fail "the switch back re-created the device"
grep -q '^reset 1 320x240$' "$OUT/stdout.txt" || fail "no windowed reset to the old client size"
[ "$(last_line '^toggled 1 ' | cut -d' ' -f3-)" = "$FIRST_PLACEMENT" ] ||
  fail "window rectangle $(last_line '^toggled 1 '), was $FIRST_PLACEMENT"
sleep 1
screenshot_root "$OUT/windowed_again.png"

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
