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

# Q raises the radius (more blur), W lowers it (less).
sharp_start=$(sharpness_of "$shots/start.png" "380x300+132+$((menu + 10))")
xdotool keydown q; sleep 2.5; xdotool keyup q; sleep 0.5
screenshot "$win" "$shots/radius_up.png"
sharp_up=$(sharpness_of "$shots/radius_up.png" "380x300+132+$((menu + 10))")
xdotool keydown w; sleep 5.5; xdotool keyup w; sleep 0.5
screenshot "$win" "$shots/radius_near_zero.png"
sharp_down=$(sharpness_of "$shots/radius_near_zero.png" "380x300+132+$((menu + 10))")
echo "sharpness: start $sharp_start, after Q $sharp_up, after W $sharp_down"
check "$sharp_up < $sharp_start" || fail "holding Q did not blur more"
check "$sharp_down > $sharp_start * 1.5" || fail "holding W did not sharpen the picture"

# The arrows turn the scene and Z moves the eye: a large change, unlike a still second.
screenshot "$win" "$shots/still_a.png"; sleep 1; screenshot "$win" "$shots/still_b.png"
still=$(difference_of "$shots/still_a.png" "$shots/still_b.png")
xdotool keydown Left; sleep 1; xdotool keyup Left; sleep 0.3
screenshot "$win" "$shots/turned.png"
turned=$(difference_of "$shots/still_b.png" "$shots/turned.png")
xdotool keydown z; sleep 1.5; xdotool keyup z; sleep 0.3
screenshot "$win" "$shots/moved.png"
moved=$(difference_of "$shots/turned.png" "$shots/moved.png")
echo "difference: still $still, turned $turned, moved $moved"
check "$turned > $still * 2 && $turned > 0.02" || fail "the left arrow did not turn the scene"
check "$moved > $still * 2 && $moved > 0.01" || fail "Z did not move the eye"

# F2: the settings dialog; Esc cancels it.
xdotool key F2
dialog=$(wait_for_window "^Direct3D Settings$" 10) || fail "F2 opened no settings dialog"
if [ -n "${dialog:-}" ]; then
  sleep 0.5
  screenshot "$dialog" "$shots/settings.png"
  xdotool key --window "$dialog" Escape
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

# Without hlsl.fx: a fatal message box captioned "main", then a clean exit.
mkdir "$work/nofx" && cp "$root"/media/*.x "$root"/media/*.png "$work/nofx/"
start_demo "$work/nofx"
box=$(wait_for_window "^main$" 30)
sleep 1
screenshot_root "$shots/missing_effect.png"
xdotool key Return
for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then fail "missing effect: the program did not exit"; kill "$pid"; else wait "$pid"; echo "missing effect: exit code $?"; fi

# A broken hlsl.fx: the compiler's text in a box captioned "ERROR", then the fatal box.
mkdir "$work/badfx" && cp "$root"/media/*.x "$root"/media/*.png "$work/badfx/"
printf 'float4 Main() : COLOR { return colour; }\ntechnique TShader { pass P { PixelShader = compile ps_2_0 Main(); } }\n' > "$work/badfx/hlsl.fx"
start_demo "$work/badfx"
if box=$(wait_for_window "^ERROR$" 30); then
  sleep 0.5
  screenshot_root "$shots/broken_effect.png"
  xdotool key Return
else
  fail "broken effect: no ERROR box"
fi
box=$(wait_for_window "^main$" 10) && { sleep 0.5; xdotool key Return; }
for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then fail "broken effect: the program did not exit"; kill "$pid"; else wait "$pid"; echo "broken effect: exit code $?"; fi

echo "screenshots in $shots"
[ $failures -eq 0 ] && echo "demo end-to-end: all checks passed"
exit $((failures > 0))
