# Sourced by the framework's fullscreen end-to-end tests, after lib/framework_app.sh: starts the
# application, switches to fullscreen by a reset and back to the old placement, checking each step.
start_x_session 1280x1024 || exit 1
start_app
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
