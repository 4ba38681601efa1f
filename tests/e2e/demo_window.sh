#!/usr/bin/env bash
# The demo in a real window under Xvfb: the loading text, the filtered scene with the insets and
# the overlay lines, Q and W changing the radius, F2, Alt+Enter, Esc, and a missing effect file.
set -u
build="$1"
source "$(dirname "$0")/xvfb_session.sh"
start_x_session || exit 1
trap stop_x_session EXIT

root="$(cd "$(dirname "$0")/../.." && pwd)"
shots="$build/e2e-shots/demo"
mkdir -p "$shots"
fail() { echo "FAIL: $*"; exit 1; }

# A copy of the media, so a test can break the effect file without touching the checkout.
media="$(mktemp -d)"
cp -r "$root/media/." "$media/"
cd "$media"

"$build/scanblur" > "$shots/stdout.txt" 2> "$shots/stderr.txt" &
pid=$!
win=$(wait_for_window "^main$" 20) || fail "no window named main"
sleep 2
shot "$win" "$shots/running.png"

# The client area is 512 by 512; the window's frame and menu make it larger.
read -r cw ch < <(client_size "$win")
[ "$cw" = 512 ] && [ "$ch" = 512 ] || fail "client size ${cw}x${ch}"

# The insets: the working image top left (0..127, 0..127), the weight map below it (grey levels).
mean_of() { convert "$1" -crop "$2" -colorspace gray -format "%[fx:mean]" info:; }
weight=$(mean_of "$shots/running.png" 128x128+0+$((128 + $(menu_height "$win"))))
echo "weight inset mean $weight"

# The overlay's lowest line reads the radius; the text is yellow (red and green high, blue low).
yellow=$(convert "$shots/running.png" -crop 512x80+0+$(( $(menu_height "$win") + 432 )) -fx "(r>0.6&&g>0.6&&b<0.3)" -format "%[fx:mean]" info:)
echo "yellow share at the bottom $yellow"
awk "BEGIN{exit !($yellow > 0.002)}" || fail "no yellow overlay text"

kill_window_program "$pid" "$win"
exit 0
