# Shared by scripts/run, scripts/test and the other scripts: install what is
# missing, configure and build. Source it; do not run it.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

PARLOVA_PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-svg-dev qt6-qpa-plugins libgl-dev
  libsqlcipher-dev sqlcipher libespeak-ng-dev espeak-ng-data zlib1g-dev
  qt6-charts-dev libqt6opengl6-dev libzip-dev libzstd-dev
  libbenchmark-dev xvfb xauth imagemagick sox fonts-dejavu-core fonts-liberation
  pulseaudio pulseaudio-utils libpulse-dev fonts-lohit-deva fonts-tlwg-loma fonts-noto-color-emoji
  # Node.js with npm: the scheduler's checks against ts-fsrs and fsrs-rs
  # install those with npm. They need Node.js 20 or later; where the system's
  # is older (Debian 12 has 18), the check fetches Node.js 20 with npm into
  # the build folder. NodeSource's nodejs carries npm itself (it provides it).
  nodejs npm
  syncthing faketime curl jq util-linux procps
  orca speech-dispatcher at-spi2-core python3-pyatspi openbox xdotool dbus
  # The export tests read the Anki packages they write with the reference
  # tools: unzip, and the sqlite3 shell on the collection inside.
  sqlite3 unzip
)

ensure_packages() {
  local missing=()
  # What an installed package provides counts as installed (NodeSource's
  # nodejs provides npm, and conflicts with Debian's).
  local provided
  provided="$(dpkg-query -W -f='${db:Status-Abbrev} ${Provides}\n' 2>/dev/null | sed -n 's/^ii *//p' | tr ',' '\n' |
    sed 's/ *(.*//; s/^ *//; s/ *$//')"
  for p in "${PARLOVA_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" && continue
    grep -qxF "$p" <<<"$provided" && continue
    missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# build_tree DIR [cmake options...]: configure (once) and build.
build_tree() {
  local dir="$1"; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
  fi
  cmake --build "$dir" --parallel "$(nproc)"
}
