# Shared by scripts/run and scripts/test: install what is missing, configure and build.
# Sourced, not run.

SCANBLUR_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

SCANBLUR_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libfltk1.3-dev libx11-dev libfreetype-dev libfontconfig-dev
  fonts-liberation fonts-dejavu-core libstb-dev libmeshoptimizer-dev zlib1g-dev
  libgtest-dev libbenchmark-dev llvm-14-dev
  xvfb xdotool x11-apps x11-xserver-utils imagemagick openbox
  desktop-file-utils dpkg-dev file valgrind
)

scanblur_install_packages() {
  local missing=()
  local p
  for p in "${SCANBLUR_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "scanblur: installing missing Debian packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo="sudo"
    else
      echo "scanblur: need root or sudo to install: ${missing[*]}" >&2
      return 1
    fi
  fi
  $sudo apt-get update -qq || return 1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" || return 1
}

# scanblur_build <build-dir> [cmake options...]
scanblur_build() {
  local dir="$1"
  shift
  cmake -S "$SCANBLUR_ROOT" -B "$dir" -G Ninja "$@" >/dev/null || return 1
  cmake --build "$dir" --parallel "$(nproc)" || return 1
}
