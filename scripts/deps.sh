#!/usr/bin/env bash
# Installs the Debian packages qx builds and tests with. Idempotent: packages that are already
# present are skipped, and the package lists are refreshed once, only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libfmt-dev zlib1g-dev libdeflate-dev liblzma-dev libssl-dev libcurl4-openssl-dev libarchive-dev
  libspng-dev libturbojpeg0-dev libfreetype-dev liblua5.4-dev
  libsdl2-dev libsdl2-mixer-dev libepoxy-dev libegl-dev libgl1-mesa-dri libimgui-dev
  fonts-junicode fonts-cardo
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
