#!/usr/bin/env bash
# Installs the Debian packages qx builds and tests with. Idempotent: packages that are already
# present are skipped, and the package lists are refreshed once, only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libfmt-dev zlib1g-dev libdeflate-dev libicu-dev liblzma-dev libssl-dev libcurl4-openssl-dev libarchive-dev
  libspng-dev libturbojpeg0-dev libfreetype-dev
  libsdl2-dev libsdl2-mixer-dev libepoxy-dev libegl-dev libegl-mesa0 libgl1-mesa-dri libimgui-dev
  fonts-junicode fonts-cardo fonts-dejavu-core
)

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
LUA_VERSION=5.4.4
LUA_CACHE="$ROOT/.cache/lua"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# The map scripts' Lua is built from Debian's source package (CMake's qx_lua): the packaged library seeds
# its string hash from the clock and addresses, which peers must not do. The source comes through a private
# apt configuration under .cache/, so the machine's own apt setup stays as it is: deb-src entries are
# derived from the Debian archive's deb entries (other repositories publish no source indexes).
fetch_lua() {
  local stamp="$LUA_CACHE/stamp"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$LUA_VERSION" ] && [ -f "$LUA_CACHE/src/src/lstate.c" ]; then
    return 0
  fi
  local apt="$LUA_CACHE/apt"
  rm -rf "$apt" "$LUA_CACHE/src" "$LUA_CACHE/unpack"
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$LUA_CACHE/unpack"
  local out="$apt/sources.list.d/debian-src.sources"
  : >"$out"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas: keep those of the Debian archive, as deb-src.
    awk -v RS= -v ORS='\n\n' '/URIs:[^\n]*debian\.org/ && /Types:[^\n]*deb/ {
        sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$out"
  done
  local lists=()
  [ -f /etc/apt/sources.list ] && lists+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list; do [ -f "$f" ] && lists+=("$f"); done
  if [ ${#lists[@]} -gt 0 ]; then
    grep -hE '^[[:space:]]*deb[[:space:]].*debian\.org' "${lists[@]}" |
      sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >"$apt/sources.list" || true
  fi
  touch "$apt/sources.list"
  local opts=(-o "Dir::Etc::sourcelist=$apt/sources.list" -o "Dir::Etc::sourceparts=$apt/sources.list.d"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
  echo "deps: fetching the Lua $LUA_VERSION source package" >&2
  $SUDO apt-get -q "${opts[@]}" update >&2
  (cd "$LUA_CACHE/unpack" && $SUDO apt-get -q "${opts[@]}" source lua5.4 >&2)
  local dir
  dir=$(find "$LUA_CACHE/unpack" -mindepth 1 -maxdepth 1 -type d -name 'lua5.4-*' | head -n 1)
  if [ -z "$dir" ] || [ ! -f "$dir/src/lstate.c" ]; then
    echo "deps: the Lua source package did not unpack" >&2
    return 1
  fi
  if ! grep -q "LUA_VERSION_RELEASE[[:space:]]*\"${LUA_VERSION##*.}\"" "$dir/src/lua.h"; then
    echo "deps: the Lua source package is not release $LUA_VERSION" >&2
    return 1
  fi
  mv "$dir" "$LUA_CACHE/src"
  rm -rf "$LUA_CACHE/unpack"
  if [ -n "$SUDO" ]; then $SUDO chown -R "$(id -u):$(id -g)" "$LUA_CACHE"; fi
  echo "$LUA_VERSION" >"$stamp"
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}" >&2
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
fetch_lua
