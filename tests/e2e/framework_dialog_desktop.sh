#!/bin/bash
# The settings dialog as the window manager sees it (openbox on Xvfb), read with xprop and
# xwininfo: the program's WM_CLASS on both windows, the dialog type, transient for the main
# window, centred on it, coming back when minimised; and a label mnemonic moving the focus: Alt+D
# gives the focus to the device list, whose pop-up then picks the reference device, and Up on the
# closed list picks the one above.
set -u
E2E_NAME=framework_dialog_desktop
source "$(cd "$(dirname "$0")" && pwd)/lib/framework_app.sh"

start_x_session 1280x1024 || exit 1
start_app
sleep 0.5

CLASS='WM_CLASS(STRING) = "scanblur-app-framework_app", "scanblur-app-framework_app"'
[ "$(xprop -id "$WINDOW" WM_CLASS)" = "$CLASS" ] || fail "main window: $(xprop -id "$WINDOW" WM_CLASS)"

# Away from the screen's edges, so that the dialog, larger than the window, fits around it.
xdotool windowmove --sync "$WINDOW" 460 300
sleep 1
press "$WINDOW" F2
DIALOG=$(wait_for_window "^Direct3D Settings$" 10) || fail "F2 did not open the settings dialog"
sleep 0.5
xprop -id "$DIALOG" >"$OUT/dialog_xprop.txt"
[ "$(xprop -id "$DIALOG" WM_CLASS)" = "$CLASS" ] || fail "dialog: $(xprop -id "$DIALOG" WM_CLASS)"
[ "$(xprop -id "$DIALOG" _NET_WM_WINDOW_TYPE)" = "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG" ] ||
  fail "dialog type: $(xprop -id "$DIALOG" _NET_WM_WINDOW_TYPE)"
OWNER=$(xprop -id "$DIALOG" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
[ -n "$OWNER" ] && [ "$((OWNER))" = "$WINDOW" ] || fail "dialog transient for '$OWNER', not the main window $WINDOW"

# Centred on the main window: the centres of the two client areas meet, give or take the frames.
read -r MX MY MW MH <<<"$(window_geometry "$WINDOW")"
read -r DX DY DW DH <<<"$(window_geometry "$DIALOG")"
off_x=$(((DX + DW / 2) - (MX + MW / 2)))
off_y=$(((DY + DH / 2) - (MY + MH / 2)))
echo "main ${MW}x$MH+$MX+$MY, dialog ${DW}x$DH+$DX+$DY, centres apart by $off_x,$off_y"
[ "${off_x#-}" -le 12 ] && [ "${off_y#-}" -le 16 ] || fail "dialog not centred on the main window ($off_x,$off_y)"

# Minimised by the window manager, it comes back, and the main window with it.
xdotool windowminimize "$DIALOG"
sleep 1.5
for id in "$DIALOG" "$WINDOW"; do
  xprop -id "$id" WM_STATE | grep -q 'window state: Normal' || fail "window $id stays minimised: $(xprop -id "$id" WM_STATE)"
done

# The mnemonic: Alt+D, then space opens the list that has the focus, Down and Return take REF.
press "$DIALOG" alt+d
sleep 0.5
screenshot "$DIALOG" "$OUT/after_alt_d.png"
xdotool key space
sleep 0.5
screenshot_root "$OUT/device_list_open.png"
xdotool key Down Return
sleep 0.5
xdotool key Return
wait_gone "$DIALOG" 10 || fail "Return did not close the dialog"
wait_for_lines '^device 1 320x240 REF' 1 20 || fail "Alt+D and the keys did not choose the reference device"

# A closed list takes the arrow keys as a dialog's drop-down list does: Up picks the item above.
press "$WINDOW" F2
DIALOG=$(wait_for_window "^Direct3D Settings$" 10) || fail "F2 did not open the settings dialog again"
sleep 0.5
press "$DIALOG" alt+d
sleep 0.3
xdotool key Up
sleep 0.5
screenshot "$DIALOG" "$OUT/after_up.png"
xdotool key Return
wait_gone "$DIALOG" 10 || fail "Return did not close the dialog"
wait_for_lines '^device 1 320x240 HAL' 2 20 || fail "Up on the closed device list did not choose the HAL device"

press "$WINDOW" Escape
expect_exit Esc
echo "framework dialog on the desktop end-to-end: passed (screenshots in $OUT)"
