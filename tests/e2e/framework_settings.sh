#!/bin/bash
# The framework on a real display: the settings dialog (F2) lists what the enumeration found with
# the current settings selected, Cancel changes nothing, OK re-creates the device, choosing the
# reference device shows "REF" in the device description; Esc closes and the program exits with 0.
set -u
E2E_NAME=framework_settings
source "$(cd "$(dirname "$0")" && pwd)/lib/framework_app.sh"

open_dialog() {
  press "$WINDOW" F2
  DIALOG=$(wait_for_window "^Direct3D Settings$" 10) || fail "F2 did not open the settings dialog"
  sleep 0.5
}

start_x_session 1280x1024 || exit 1
start_app
sleep 0.5
screenshot "$WINDOW" "$OUT/window.png"
read -r _ _ WINDOW_W WINDOW_H <<<"$(window_geometry "$WINDOW")"
# The client area sits below the menu bar; its lower part shows the cleared picture.
CLIENT=$(convert "$OUT/window.png" -format "%[pixel:p{$((WINDOW_W / 2)),$((WINDOW_H - 40))}]" info:)
[ "$CLIENT" = "srgb(32,96,192)" ] || fail "the window shows $CLIENT, not the cleared picture"

# The dialog: a look at it, then Cancel.
open_dialog
screenshot "$DIALOG" "$OUT/dialog.png"
screenshot_root "$OUT/dialog_on_screen.png"
press "$DIALOG" Escape
wait_gone "$DIALOG" 10 || fail "Esc did not close the dialog"
sleep 0.5
[ "$(count_lines '^device ')" -eq 1 ] || fail "Cancel re-created the device"

# OK with the settings unchanged re-creates the device.
open_dialog
press "$DIALOG" Return
wait_gone "$DIALOG" 10 || fail "Return did not close the dialog"
wait_for_lines '^device 1 320x240 HAL' 2 10 || fail "OK did not re-create the device"

# The same dialog from the menu: File, then "Config display...".
xdotool windowactivate --sync "$WINDOW" >/dev/null 2>&1
xdotool mousemove --window "$WINDOW" 18 12 click 1
sleep 0.5
screenshot_root "$OUT/menu.png"
xdotool mousemove --window "$WINDOW" 50 38 click 1
DIALOG=$(wait_for_window "^Direct3D Settings$" 10) || fail "the menu command did not open the settings dialog"
sleep 0.5
press "$DIALOG" Escape
wait_gone "$DIALOG" 10 || fail "Esc did not close the dialog opened from the menu"
sleep 0.5
[ "$(count_lines '^device ')" -eq 2 ] || fail "cancelling the dialog from the menu re-created the device"

# The reference device, chosen in the dialog's device list.
open_dialog
# Click the "Render Device" list (dialog units 124, 32, 149 wide, of 289 by 302), then take the
# item below the current one from its pop-up.
read -r _ _ DIALOG_W DIALOG_H <<<"$(window_geometry "$DIALOG")"
xdotool mousemove --window "$DIALOG" $(( (124 + 75) * DIALOG_W / 289 )) $(( (32 + 6) * DIALOG_H / 302 )) click 1
sleep 0.5
xdotool key Down Return
sleep 0.5
screenshot "$DIALOG" "$OUT/dialog_ref.png"
press "$DIALOG" Return
wait_gone "$DIALOG" 10 || fail "OK did not close the dialog"
wait_for_lines '^device 1 320x240 REF' 1 20 || fail "choosing REF did not give a reference device"

# Esc closes; the program exits with 0.
press "$WINDOW" Escape
expect_exit Esc
grep -q '^exit 0$' "$OUT/stdout.txt" || fail "no clean exit"
echo "framework end-to-end: passed (screenshots in $OUT)"
