# Sourced by the framework's end-to-end tests, after setting E2E_NAME and with the build folder
# as $1: the test application, its output folder, and helpers to read its output and drive it.
set -u
BUILD="$(cd "$1" && pwd)"
APP="$BUILD/tests/scanblur-app-framework_app"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$HERE/lib/x_session.sh"

OUT="$BUILD/e2e-shots/$E2E_NAME"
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

# start_app: the application run from $OUT, its window in WINDOW, once its first (windowed,
# hardware) device exists.
start_app() {
  [ -x "$APP" ] || fail "no $APP"
  (cd "$OUT" && exec "$APP" >"$OUT/stdout.txt" 2>"$OUT/stderr.txt") &
  APP_PID=$!
  WINDOW=$(wait_for_window "^framework app$" 20) || fail "no application window"
  wait_for_lines '^device 1 320x240 HAL' 1 20 || fail "no windowed hardware device"
}

# expect_exit WHAT: the program, told to end by WHAT, ends within 10 seconds with exit code 0.
expect_exit() {
  local i code
  for i in $(seq 1 100); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$APP_PID" 2>/dev/null && fail "$1 did not end the program"
  wait "$APP_PID"
  code=$?
  APP_PID=""
  [ "$code" -eq 0 ] || fail "exit code $code after $1"
}
