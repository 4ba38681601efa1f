# Sourced by the install and package tests.

# installed_files ROOT: the files an installation holds, relative to its prefix, sorted; ROOT is
# the checkout (for the list of textures).
installed_files() {
  {
    echo bin/scanblur
    echo bin/scanblur-headless
    echo share/applications/scanblur.desktop
    for size in 16 32 48; do echo "share/icons/hicolor/${size}x$size/apps/scanblur.png"; done
    for file in ufo.x map.x hlsl.fx; do echo "share/scanblur/media/$file"; done
    (cd "$1/media" && ls *.png) | sed 's|^|share/scanblur/media/|'
  } | sort
}
