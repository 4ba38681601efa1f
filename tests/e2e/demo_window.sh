#!/usr/bin/env bash
# The demo in a real window under Xvfb, driven with xdotool and read from screenshots: the
# window and its client size, the insets and the overlay text, Q and W changing the blur, the
# arrows and Z turning and moving the scene, F2, Alt+Enter and back, Esc with exit code 0, and a
# missing or broken effect file reported before a clean exit.
set -u
build="$1"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/lib/x_session.sh"
start_x_session 1280x1024 || exit 1
trap 'stop_x_session; rm -rf "$work"' EXIT

shots="$build/e2e-shots/demo"
mkdir -p "$shots"
work="$(mktemp -d)"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { awk "BEGIN{exit !($1)}"; }

# Image measures: the mean of a region (0..1) and its edge energy (how sharp it is).
mean_of() { convert "$1" -crop "$2" +repage -colorspace gray -format "%[fx:mean]" info:; }
sharpness_of() { convert "$1" -crop "$2" +repage -colorspace gray -morphology Convolve Laplacian:0 -format "%[fx:mean]" info:; }
difference_of() { compare -metric MAE "$1" "$2" null: 2>&1 | sed 's/.*(\(.*\))/\1/'; }
yellow_share() { convert "$1" -crop "$2" +repage -fx "(r>0.8&&g>0.8&&b<0.3)?1:0" -colorspace gray -format "%[fx:mean]" info:; }

start_demo() {  # start_demo FOLDER: runs the demo from FOLDER, sets pid
  (cd "$1" && exec "$build/scanblur") > "$shots/stdout.txt" 2> "$shots/stderr.txt" &
  pid=$!
}

cp -r "$root/media" "$work/media"
start_demo "$work/media"
win=$(wait_for_window "^main$" 30) || { echo "FAIL: no window named main"; exit 1; }
sleep 3
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
screenshot "$win" "$shots/start.png"
read -r wx wy ww wh < <(window_geometry "$win")
echo "window at $wx,$wy size ${ww}x$wh"
# Taskbars group and name the program by its class.
class=$(xprop -id "$win" WM_CLASS)
echo "$class"
[ "$class" = 'WM_CLASS(STRING) = "scanblur", "scanblur"' ] || fail "window class: $class"

# The client area is 512 by 512 below the menu bar: find the menu height from the image height.
read -r iw ih < <(identify -format "%w %h\n" "$shots/start.png")
menu=$((ih - 512))
[ "$iw" = 512 ] || fail "client width $iw, not 512"
[ "$menu" -ge 0 ] || fail "window contents ${iw}x${ih} smaller than the client area"
client="512x512+0+$menu"

# The insets: working image at 0..127 x 0..127, weight map below it (mostly dark, some light).
weight=$(mean_of "$shots/start.png" "128x128+0+$((menu + 128))")
echo "weight map inset mean $weight"
check "$weight > 0.01 && $weight < 0.5" || fail "weight map inset mean $weight"
# The three yellow lines at the bottom (452..511); none elsewhere.
text=$(yellow_share "$shots/start.png" "512x60+0+$((menu + 452))")
above=$(yellow_share "$shots/start.png" "512x300+0+$((menu + 140))")
echo "yellow share: text band $text, above $above"
check "$text > 0.01" || fail "no yellow overlay text at the bottom"
check "$above < 0.001" || fail "yellow pixels above the text band"

# hold_until KEY SECONDS CONDITION: holds KEY down until CONDITION (a shell command) holds, at
# most SECONDS; the frame rate decides how long a key must be held before a frame sees it.
hold_until() {
  local key="$1" seconds="$2" condition="$3" i
  xdotool keydown "$key"
  for i in $(seq 1 $((seconds * 4))); do
    sleep 0.25
    if eval "$condition"; then xdotool keyup "$key"; return 0; fi
  done
  xdotool keyup "$key"
  return 1
}
region="380x300+132+$((menu + 10))"
now_sharpness() { screenshot "$win" "$shots/now.png"; sharpness_of "$shots/now.png" "$region"; }
sharp_start=$(sharpness_of "$shots/start.png" "$region")

# Q raises the radius: the lowest overlay line (the radius) changes; W lowers it to near zero,
# which shows the scene unfiltered, far sharper than after Q.
radius_line="512x20+0+$((menu + 492))"
convert "$shots/start.png" -crop "$radius_line" +repage "$shots/radius_line_start.png"
line_changed() {
  screenshot "$win" "$shots/now.png"
  convert "$shots/now.png" -crop "$radius_line" +repage "$shots/radius_line_now.png"
  check "$(difference_of "$shots/radius_line_start.png" "$shots/radius_line_now.png") > 0.002"
}
hold_until q 20 'line_changed' || fail "holding Q did not change the radius line"
xdotool keydown q; sleep 1; xdotool keyup q; sleep 0.5
screenshot "$win" "$shots/radius_up.png"
sharp_up=$(sharpness_of "$shots/radius_up.png" "$region")
hold_until w 40 'check "$(now_sharpness) > $sharp_up * 1.5 && $(now_sharpness) > $sharp_start * 1.2"' ||
  fail "holding W did not sharpen the picture"
sleep 0.5; screenshot "$win" "$shots/radius_near_zero.png"
echo "sharpness: start $sharp_start, after Q $sharp_up, after W $(sharpness_of "$shots/radius_near_zero.png" "$region")"

# The arrows turn the scene and Z moves the eye: a change larger than the saucer's own motion.
screenshot "$win" "$shots/still_a.png"; sleep 1; screenshot "$win" "$shots/still_b.png"
still=$(difference_of "$shots/still_a.png" "$shots/still_b.png")
now_difference() { screenshot "$win" "$shots/now.png"; difference_of "$1" "$shots/now.png"; }
hold_until Left 20 'check "$(now_difference "$shots/still_b.png") > $still * 2 + 0.02"' ||
  fail "the left arrow did not turn the scene"
sleep 0.5; screenshot "$win" "$shots/turned.png"
hold_until z 20 'check "$(now_difference "$shots/turned.png") > $still * 2 + 0.01"' || fail "Z did not move the eye"
sleep 0.5; screenshot "$win" "$shots/moved.png"
echo "difference: still $still, turned $(difference_of "$shots/still_b.png" "$shots/turned.png"), moved $(difference_of "$shots/turned.png" "$shots/moved.png")"

# F2: the settings dialog; Esc cancels it.
xdotool key F2
dialog=$(wait_for_window "^Direct3D Settings$" 10) || fail "F2 opened no settings dialog"
if [ -n "${dialog:-}" ]; then
  sleep 0.5
  screenshot "$dialog" "$shots/settings.png"
  xdotool key Escape
  sleep 1
  xdotool search --onlyvisible --name "^Direct3D Settings$" >/dev/null 2>&1 && fail "Esc left the dialog open"
fi

# Alt+Enter: fullscreen over the whole screen, and back to the old placement.
xdotool windowactivate --sync "$win" 2>/dev/null
read -r bx by bw bh < <(window_geometry "$win")
xdotool key alt+Return; sleep 2
read -r fx fy fw fh < <(window_geometry "$win")
screenshot_root "$shots/fullscreen.png"
echo "fullscreen geometry $fx,$fy ${fw}x$fh"
[ "$fw" = 1280 ] && [ "$fh" = 1024 ] || fail "Alt+Enter gave ${fw}x$fh, not the screen"
xdotool key alt+Return; sleep 2
read -r rx ry rw rh < <(window_geometry "$win")
echo "restored geometry $rx,$ry ${rw}x$rh (before $bx,$by ${bw}x$bh)"
[ "$rw" = "$bw" ] && [ "$rh" = "$bh" ] || fail "back from fullscreen at ${rw}x$rh, not ${bw}x$bh"

# Esc closes; the exit code is 0.
xdotool windowactivate --sync "$win" 2>/dev/null
xdotool key Escape
for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  fail "Esc did not end the program"
  kill "$pid"
else
  wait "$pid"; code=$?
  [ "$code" = 0 ] || fail "exit code $code after Esc"
fi

# Without hlsl.fx (in the folder, and no media folder to search): a fatal message box captioned
# "main", then a clean exit.
mkdir "$work/nofx" && cp "$root"/media/*.x "$root"/media/*.png "$work/nofx/"
# wait_for_second_main: the fatal box is captioned like the window, so wait for two of them.
wait_for_second_main() {
  local i
  for i in $(seq 1 300); do
    [ "$(xdotool search --onlyvisible --name "^main$" 2>/dev/null | wc -l)" -ge 2 ] && return 0
    sleep 0.1
  done
  return 1
}
# expect_error_exit <case>: the program ends within 5 s, with a code other than 0.
expect_error_exit() {
  local i code
  for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$1: the program did not exit"
    kill "$pid"
    return
  fi
  wait "$pid"; code=$?
  echo "$1: exit code $code"
  [ "$code" != 0 ] || fail "$1: exit code 0 after a fatal error"
}
SCANBLUR_SAMPLES_PATH="" start_demo "$work/nofx"
wait_for_second_main || fail "missing effect: no message box"
sleep 0.5
screenshot_root "$shots/missing_effect.png"
xdotool key Return
expect_error_exit "missing effect"

# A broken hlsl.fx: the compiler's text in a box captioned "ERROR"; the hardware device falls
# back to the reference device once (a warning box), which fails the same way, then the fatal
# box. Each box is answered with Enter until the program has exited.
mkdir "$work/badfx" && cp "$root"/media/*.x "$root"/media/*.png "$work/badfx/"
printf 'float4 Main() : COLOR { return colour; }\ntechnique TShader { pass P { PixelShader = compile ps_2_0 Main(); } }\n' > "$work/badfx/hlsl.fx"
start_demo "$work/badfx"
error_boxes=0
for box in $(seq 1 8); do
  for i in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || break 2
    errors=$(xdotool search --onlyvisible --name "^ERROR$" 2>/dev/null | wc -l)
    mains=$(xdotool search --onlyvisible --name "^main$" 2>/dev/null | wc -l)
    [ "$errors" -ge 1 ] || [ "$mains" -ge 2 ] && break
    sleep 0.1
  done
  [ "$errors" -ge 1 ] && error_boxes=$((error_boxes + 1))
  [ "$error_boxes" = 1 ] && [ "$errors" -ge 1 ] && screenshot_root "$shots/broken_effect.png"
  sleep 0.3
  xdotool key Return
  sleep 0.5
done
echo "broken effect: $error_boxes ERROR boxes"
expect_error_exit "broken effect"
[ "$error_boxes" -ge 1 ] || fail "broken effect: no ERROR box"

echo "screenshots in $shots"
[ $failures -eq 0 ] && echo "demo end-to-end: all checks passed"
exit $((failures > 0))
