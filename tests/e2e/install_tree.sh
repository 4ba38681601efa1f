#!/usr/bin/env bash
# cmake --install into a temporary prefix: exactly the programs, the media, the desktop entry and
# the icon theme's images of icon 101 are installed; the desktop entry validates; the installed
# program's window (under Xvfb, started from /) shows the installed 32x32 image as its icon; the
# installed headless runner, started from / with no samples setting, finds its media and draws
# frames; moved elsewhere it still does, and without its installed media it fails instead of
# reading this checkout's.
set -u
build="$1"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { awk "BEGIN{exit !($1)}"; }

prefix="$work/prefix"
if ! cmake --install "$build" --prefix "$prefix" > "$work/install.txt"; then
  cat "$work/install.txt"
  echo "FAIL: cmake --install"
  exit 1
fi

# What is installed, and nothing else.
source "$here/lib/installed_files.sh"
installed_files "$root" > "$work/expected.txt"
(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) > "$work/installed.txt"
diff "$work/expected.txt" "$work/installed.txt" > "$work/files.diff" || { cat "$work/files.diff"; fail "installed files differ from the list above (< missing, > extra)"; }
for program in scanblur scanblur-headless; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done

# The desktop entry: valid, naming the installed program and icon.
entry="$prefix/share/applications/scanblur.desktop"
if ! report=$(desktop-file-validate "$entry" 2>&1) || [ -n "$report" ]; then
  echo "$report"
  fail "desktop-file-validate"
fi
for key in Name Comment Categories; do
  grep -q "^$key=." "$entry" || fail "desktop entry has no $key"
done
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
icon_name=$(sed -n 's/^Icon=//p' "$entry")
[ -x "$prefix/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"
[ -f "$prefix/share/icons/hicolor/48x48/apps/$icon_name.png" ] || fail "Icon=$icon_name has no 48x48 image"

# The icon images: each of its folder's size, transparent in the corners, and upright in the
# right colours (the saucer's yellow lights, its only warm pixels, lie in the lower half).
yellow_share() { convert "$1" -crop "$2" +repage -fx "(r-b>0.2&&g-b>0.15&&a>0.5)?1:0" -colorspace gray -format "%[fx:mean]" info:; }
for size in 16 32 48; do
  png="$prefix/share/icons/hicolor/${size}x$size/apps/scanblur.png"
  [ -f "$png" ] || continue
  read -r w h < <(identify -format "%w %h\n" "$png")
  [ "$w $h" = "$size $size" ] || fail "${size}x$size icon is ${w}x$h"
  corners=$(convert "$png" -alpha extract -format "%[fx:p{0,0}+p{$((size - 1)),0}+p{0,$((size - 1))}+p{$((size - 1)),$((size - 1))}]" info:)
  check "$corners == 0" || fail "${size}x$size icon: corners not transparent ($corners)"
  lower=$(yellow_share "$png" "${size}x$((size / 2))+0+$((size / 2))")
  upper=$(yellow_share "$png" "${size}x$((size / 2))+0+0")
  echo "${size}x$size icon: yellow share lower half $lower, upper half $upper"
  check "$lower > 0.005 && $upper == 0" || fail "${size}x$size icon: the lights are not yellow in the lower half"
done

# The installed program in a window, started from /: its window icon (_NET_WM_ICON, 32 by 32,
# ARGB) is the installed 32x32 image, pixel for pixel.
source "$here/lib/x_session.sh"
start_x_session 800x600 || exit 1
trap 'stop_x_session; rm -rf "$work"' EXIT
(cd / && exec env -u SCANBLUR_SAMPLES_PATH "$prefix/bin/scanblur") > "$work/desktop.txt" 2>&1 &
pid=$!
if win=$(wait_for_window "^main$" 30); then
  xprop -id "$win" -notype 32c _NET_WM_ICON | sed 's/^[^=]*= *//' | tr ',' '\n' | tail -n +3 |
    awk '{printf "%08x\n", $1}' > "$work/window_icon.txt"
  convert "$prefix/share/icons/hicolor/32x32/apps/scanblur.png" -depth 8 rgba:- | od -An -v -tx1 -w4 |
    awk '{print $4 $1 $2 $3}' > "$work/png_icon.txt"
  echo "window icon: $(wc -l < "$work/window_icon.txt") pixels, installed 32x32 image: $(wc -l < "$work/png_icon.txt")"
  cmp -s "$work/window_icon.txt" "$work/png_icon.txt" || fail "the window's icon is not the installed 32x32 image"
else
  fail "the installed scanblur opened no window from /: $(cat "$work/desktop.txt")"
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
stop_x_session

# run_headless FOLDER: the installed runner, from FOLDER, with no samples setting, for 3 frames.
run_headless() {
  (cd "$1" && exec env -u SCANBLUR_SAMPLES_PATH "$prefix/bin/scanblur-headless" --frames 3 --png "$work/frame.png") \
    > "$work/stdout.txt" 2> "$work/stderr.txt"
}
run_headless / || { cat "$work/stderr.txt"; fail "the installed runner failed from /"; }
grep -q "^frames: 3$" "$work/stdout.txt" || fail "the installed runner did not draw 3 frames"
grep -q "message box" "$work/stderr.txt" && fail "the installed runner showed a message box: $(cat "$work/stderr.txt")"
spread=$(convert "$work/frame.png" -colorspace gray -format "%[fx:standard_deviation]" info: 2>/dev/null || echo 0)
echo "installed runner from /: $(tr '\n' ';' < "$work/stdout.txt") frame spread $spread"
check "$spread > 0.05" || fail "the last frame is flat (spread $spread): the scene was not drawn"

mv "$prefix" "$work/moved"
prefix="$work/moved"
rm -f "$work/frame.png"
run_headless "$work" || { cat "$work/stderr.txt"; fail "the moved installation failed"; }

rm -r "$prefix/share/scanblur"
if run_headless /; then
  fail "without its installed media the runner still ran (it found media elsewhere)"
else
  grep -q "Could not load required media." "$work/stderr.txt" || fail "without its media: $(cat "$work/stderr.txt")"
fi

[ $failures -eq 0 ] && echo "install end-to-end: all checks passed"
exit $((failures > 0))
