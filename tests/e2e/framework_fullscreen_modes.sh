#!/bin/bash
# The framework fullscreen with a back buffer of another size than the screen, on an Xvfb screen
# offering several RandR modes: the settings dialog lists them, and the screen shows the whole
# back buffer scaled to fit with its shape kept, centred between black bars (read from the corner
# markers of the test application), never cut off, stretched or in a corner.
set -u
E2E_NAME=framework_fullscreen_modes
source "$(cd "$(dirname "$0")" && pwd)/lib/framework_app.sh"
command -v xrandr >/dev/null || fail "no xrandr (x11-xserver-utils)"

start_x_session 1280x1024 || exit 1
xrandr --newmode 800x600 40 800 840 968 1056 600 601 605 628 && xrandr --addmode screen 800x600 &&
  xrandr --newmode 640x480 25 640 656 752 800 480 490 492 525 && xrandr --addmode screen 640x480 ||
  fail "could not add display modes"

pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
expect_pixel() {  # expect_pixel FILE X Y COLOUR WHAT
  local got
  got=$(pixel "$1" "$2" "$3")
  [ "$got" = "$4" ] || fail "$5: $got at ($2, $3), not $4"
}

# run_case NAME SCREEN KEYS BACKBUFFER LEFT TOP RIGHT BOTTOM: the screen switched to SCREEN, the
# program started, KEYS pick the resolution in the open list, and the picture must cover
# LEFT TOP RIGHT BOTTOM of the screen.
run_case() {
  local name="$1" screen="$2" keys="$3" backbuffer="$4" left="$5" top="$6" right="$7" bottom="$8"
  xrandr --output screen --mode "$screen" || fail "$name: could not switch the screen to $screen"
  sleep 0.5
  local width=${screen%x*} height=${screen#*x}
  start_app
  sleep 0.5
  press "$WINDOW" F2
  local dialog
  dialog=$(wait_for_window "^Direct3D Settings$" 10) || fail "$name: F2 did not open the settings dialog"
  sleep 0.5
  # Fullscreen, then the resolution list: its pop-up, where the keys take the wanted mode; OK.
  press "$dialog" alt+f
  sleep 0.3
  xdotool key alt+r
  sleep 0.3
  xdotool key space
  sleep 0.5
  screenshot_root "$OUT/$name-modes.png"
  xdotool key $keys Return
  sleep 0.5
  xdotool key Return
  wait_for_lines "^device 0 $backbuffer HAL" 1 20 || fail "$name: no fullscreen device of $backbuffer"
  sleep 1.5
  [ "$(window_geometry "$WINDOW")" = "0 0 $width $height" ] || fail "$name: fullscreen window $(window_geometry "$WINDOW")"
  local shot="$OUT/$name.png"
  screenshot_root "$shot"
  local blue="srgb(32,96,192)" red="srgb(255,0,0)" yellow="srgb(255,255,0)" black="srgb(0,0,0)"
  expect_pixel "$shot" $(((left + right) / 2)) $(((top + bottom) / 2)) "$blue" "$name: the centre"
  expect_pixel "$shot" $((left + 1)) $((top + 1)) "$red" "$name: the top left corner of the back buffer"
  expect_pixel "$shot" $((right - 2)) $((bottom - 2)) "$yellow" "$name: the bottom right corner of the back buffer"
  [ "$top" -gt 0 ] && expect_pixel "$shot" $((left + 1)) $((top - 2)) "$black" "$name: the bar above"
  [ "$bottom" -lt "$height" ] && expect_pixel "$shot" $((right - 2)) $((bottom + 1)) "$black" "$name: the bar below"
  [ "$left" -gt 0 ] && expect_pixel "$shot" $((left - 2)) $((top + 1)) "$black" "$name: the bar at the left"
  [ "$right" -lt "$width" ] && expect_pixel "$shot" $((right + 1)) $((bottom - 2)) "$black" "$name: the bar at the right"
  # The 8-pixel marker is as tall as it is wide on the screen: the shape is kept.
  local bbwidth=${backbuffer%x*} side
  side=$((8 * (right - left) / bbwidth))
  expect_pixel "$shot" $((left + side - 2)) $((top + side - 2)) "$red" "$name: inside the marker"
  expect_pixel "$shot" $((left + side + 1)) $((top + 1)) "$blue" "$name: right of the marker"
  expect_pixel "$shot" $((left + 1)) $((top + side + 1)) "$blue" "$name: below the marker"
  press "$WINDOW" Escape
  expect_exit "$name: Esc"
}

# The list holds 640 by 480, 800 by 600 and 1280 by 1024, the screen's mode chosen.
run_case smaller 1280x1024 "Up Up" 640x480 0 32 1280 992
run_case larger 800x600 "Down" 1280x1024 25 0 775 600
echo "framework fullscreen modes end-to-end: passed (screenshots in $OUT)"
