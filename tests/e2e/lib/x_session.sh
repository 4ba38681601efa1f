# Sourced by end-to-end tests: a private X server (Xvfb) with a window manager (openbox), and
# small helpers to find windows, read their geometry and take screenshots.

# start_x_session [WIDTHxHEIGHT]: starts Xvfb on a free display and openbox on it; exports DISPLAY.
start_x_session() {
  local size="${1:-1280x1024}"
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
    X_SERVER_PID=$!
    local tries
    for tries in $(seq 1 50); do
      if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
        export DISPLAY=":$n"
        openbox >/dev/null 2>&1 &
        WINDOW_MANAGER_PID=$!
        sleep 0.5
        return 0
      fi
      kill -0 "$X_SERVER_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill "$X_SERVER_PID" 2>/dev/null
  done
  echo "could not start Xvfb" >&2
  return 1
}

stop_x_session() {
  [ -n "${WINDOW_MANAGER_PID:-}" ] && kill "$WINDOW_MANAGER_PID" 2>/dev/null
  [ -n "${X_SERVER_PID:-}" ] && kill "$X_SERVER_PID" 2>/dev/null
  wait 2>/dev/null
}

# wait_for_window NAME-REGEX SECONDS: prints the id of the first visible window whose name matches.
wait_for_window() {
  local pattern="$1" seconds="${2:-10}" i id
  for i in $(seq 1 $((seconds * 10))); do
    id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# window_geometry ID: prints "x y width height" of the window's outer area on the screen.
window_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
    /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}

# screenshot ID FILE: the window's contents as a PNG.
screenshot() { import -window "$1" "$2"; }

# screenshot_root FILE: the whole screen.
screenshot_root() { import -window root "$1"; }
