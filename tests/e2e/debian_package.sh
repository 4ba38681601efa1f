#!/usr/bin/env bash
# The Debian package CPack makes from this build: it holds the installed files under /usr; its
# Depends are exactly the packages of the shared libraries the programs link, plus the fonts;
# unpacked anywhere, its headless runner started from / finds the packaged media.
set -u
build="$1"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/lib/installed_files.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" > "$work/cpack.txt" 2>&1; then
  cat "$work/cpack.txt"
  echo "FAIL: cpack"
  exit 1
fi
deb=$(ls "$work"/scanblur_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "FAIL: no scanblur_*.deb"; exit 1; }
echo "package $(basename "$deb"): $(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')"

installed_files "$root" | sed 's|^|usr/|' > "$work/expected.txt"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort > "$work/packaged.txt"
diff "$work/expected.txt" "$work/packaged.txt" || fail "packaged files differ from the installed ones (< missing, > extra)"

# The packages of the libraries the programs name as NEEDED, found through dpkg.
package_of() {  # package_of PATH
  dpkg -S "$1" 2>/dev/null || dpkg -S "$(realpath "$1")" 2>/dev/null
}
for program in scanblur scanblur-headless; do
  binary="$build/installable/$program"
  for library in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldd "$binary" | awk -v l="$library" '$1 == l && $3 ~ /^\// {print $3} $1 ~ "/" l "$" {print $1}' | head -n 1)
    owner=$(package_of "$path" | head -n 1 | cut -d: -f1)
    [ -n "$owner" ] || fail "no package owns $library ($path)"
    echo "$owner"
  done
done | sort -u > "$work/needed.txt"
echo fonts-liberation >> "$work/needed.txt"
sort -u -o "$work/needed.txt" "$work/needed.txt"
dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u > "$work/depends.txt"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
diff "$work/needed.txt" "$work/depends.txt" || fail "Depends differ from the linked libraries' packages and the fonts (< missing, > extra)"

dpkg-deb -x "$deb" "$work/unpacked"
if (cd / && exec env -u SCANBLUR_SAMPLES_PATH "$work/unpacked/usr/bin/scanblur-headless" --frames 2) > "$work/run.txt" 2>&1; then
  grep -q "^frames: 2$" "$work/run.txt" || fail "the packaged runner did not draw 2 frames: $(cat "$work/run.txt")"
else
  fail "the packaged runner failed from /: $(cat "$work/run.txt")"
fi

[ $failures -eq 0 ] && echo "package end-to-end: all checks passed"
exit $((failures > 0))
