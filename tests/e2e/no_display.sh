#!/usr/bin/env bash
# The desktop program without a display: a message that says so and names scanblur-headless and
# SCANBLUR_HEADLESS=1, and a prompt exit with status 69 (EX_UNAVAILABLE), not a run unseen.
set -u
build="$1"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A display number with no server behind it.
absent=""
for n in $(seq 150 199); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { absent=":$n"; break; }
done

while read -r name display; do
  if [ "$display" = "-" ]; then
    timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY -u SCANBLUR_HEADLESS "$build/scanblur" >/dev/null 2>"$build/no_display.err"
  else
    timeout 20 env -u WAYLAND_DISPLAY -u SCANBLUR_HEADLESS DISPLAY="$display" "$build/scanblur" >/dev/null 2>"$build/no_display.err"
  fi
  status=$?
  message=$(cat "$build/no_display.err")
  echo "$name: status $status"
  echo "$message" | sed 's/^/  /'
  [ "$status" = 69 ] || fail "$name: exit status $status, not 69"
  grep -q "no display could be opened" <<<"$message" || fail "$name: the message does not say there is no display"
  grep -q "scanblur-headless" <<<"$message" || fail "$name: the message does not name scanblur-headless"
  grep -q "SCANBLUR_HEADLESS=1" <<<"$message" || fail "$name: the message does not name SCANBLUR_HEADLESS=1"
done <<EOF_CASES
unset -
absent ${absent:-:199}
EOF_CASES
rm -f "$build/no_display.err"
[ $failures -eq 0 ] && echo "no display end-to-end: all checks passed"
exit $((failures > 0))
