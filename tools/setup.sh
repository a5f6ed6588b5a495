#!/usr/bin/env bash
# Installs everything Varnlode needs on a Debian 12 machine.
#
# Debian packages come from the machine's own apt configuration. SDL3 and
# libchdr are not packaged for Debian 12, so their source packages are taken
# from the next Debian release through a deb-src entry that reuses the mirror
# already configured here, built with CMake and installed into one prefix.
#
# Safe to run again: installed packages and a complete prefix are detected and
# skipped. A failed build leaves no prefix behind.
#
#   --fuzz   also clang 16 and its sanitizer and libFuzzer runtime, which only
#            tools/fuzz.sh needs
set -euo pipefail

DEPS_PREFIX=${VARNLODE_DEPS_PREFIX:-/opt/varnlode-deps}
SOURCE_SUITE=${VARNLODE_SOURCE_SUITE:-trixie}
SDL3_MIN_VERSION=3.2.0

PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config python3 dpkg-dev
  libtoml11-dev libfmt-dev zlib1g-dev libwebp-dev libstb-dev libxxhash-dev
  libzstd-dev liblzma-dev xdelta3
  libgtest-dev libgmock-dev libbenchmark-dev
  gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxfixes-dev libxi-dev
  libxss-dev libxtst-dev libxkbcommon-dev libwayland-dev wayland-protocols
  libdecor-0-dev libegl-dev libgl-dev libgles-dev libdrm-dev libgbm-dev
  libasound2-dev libpulse-dev libudev-dev libdbus-1-dev libibus-1.0-dev
  libpipewire-0.3-dev
  libgl1-mesa-dri libglx-mesa0 libegl-mesa0 mesa-utils xvfb xauth xdotool x11-apps
)
FUZZ_PACKAGES=(clang-16 libclang-rt-16-dev)

for arg in "$@"; do
  case "$arg" in
    --fuzz) PACKAGES+=("${FUZZ_PACKAGES[@]}") ;;
    *) echo "usage: tools/setup.sh [--fuzz]" >&2; exit 2 ;;
  esac
done

say() { printf 'setup: %s\n' "$*"; }
fail() { printf 'setup: error: %s\n' "$*" >&2; exit 1; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing_packages() {
  local p status
  for p in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
    [ "${status:0:2}" = "ii" ] || printf '%s\n' "$p"
  done
}

install_packages() {
  local missing
  missing=$(missing_packages)
  if [ -z "$missing" ]; then
    say "Debian packages already installed"
    return
  fi
  say "installing Debian packages: $(echo $missing)"
  as_root apt-get update -qq || fail "apt-get update failed"
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends $missing \
    || fail "could not install: $(echo $missing)"
}

# The first Debian archive URI in the machine's apt configuration (deb822 or
# one-line form), skipping the security archive.
debian_mirror() {
  local f uri
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    uri=$(awk 'tolower($1)=="uris:" { for (i = 2; i <= NF; i++) print $i }' "$f" \
          | grep -v -- '-security' | grep -E '/debian/?$' | head -n 1 || true)
    [ -n "$uri" ] && { printf '%s\n' "${uri%/}"; return; }
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    uri=$(awk '$1=="deb" { for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { print $i; break } }' "$f" \
          | grep -v -- '-security' | grep -E '/debian/?$' | head -n 1 || true)
    [ -n "$uri" ] && { printf '%s\n' "${uri%/}"; return; }
  done
}

SOURCES_READY=0
enable_sources() {
  [ "$SOURCES_READY" = 1 ] && return
  local mirror list=/etc/apt/sources.list.d/varnlode-src.sources
  mirror=$(debian_mirror)
  [ -n "$mirror" ] || fail "no Debian mirror found in the apt sources; cannot fetch source packages"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  local entry
  entry=$(printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
          "$mirror" "$SOURCE_SUITE" "$keyring")
  if [ ! -f "$list" ] || [ "$(cat "$list")" != "$entry" ]; then
    printf '%s\n' "$entry" | as_root tee "$list" >/dev/null
  fi
  as_root apt-get update -qq || fail "apt-get update with the $SOURCE_SUITE source entry failed"
  SOURCES_READY=1
}

# Fetches and unpacks a source package into $1/src; prints the source folder.
fetch_source() {
  local work=$1 name=$2
  enable_sources
  local dl="$work/download-$name" out="$work/src-$name"
  mkdir -p "$dl" "$out"
  # apt checks every file it fetches against the signed index; a mirror that
  # lacks Debian's packaging tarball still serves the upstream one, which is
  # all the build needs, so the tarball is unpacked directly.
  (cd "$dl" && apt-get source --download-only -qq "$name" >"$work/fetch-$name.log" 2>&1) || true
  local orig
  orig=$(find "$dl" -maxdepth 1 -name "${name}_*.orig.tar.*" | head -n 1)
  [ -n "$orig" ] || { cat "$work/fetch-$name.log" >&2; fail "could not fetch the source package $name from $SOURCE_SUITE"; }
  tar -C "$out" -xf "$orig" || fail "could not unpack $orig"
  find "$out" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

have_sdl3() {
  local v
  v=$(PKG_CONFIG_PATH="$DEPS_PREFIX/lib/pkgconfig:${PKG_CONFIG_PATH:-}" pkg-config --modversion sdl3 2>/dev/null) || return 1
  dpkg --compare-versions "$v" ge "$SDL3_MIN_VERSION"
}

have_chdr() {
  [ -f "$DEPS_PREFIX/include/libchdr/chd.h" ] && [ -f "$DEPS_PREFIX/lib/libchdr.a" ]
}

build_sdl3() {
  local work=$1 stage=$2 src
  src=$(fetch_source "$work" libsdl3)
  say "building SDL3 from $(basename "$src")"
  cmake -S "$src" -B "$work/sdl3-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$DEPS_PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
    -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
    -DSDL_INSTALL_TESTS=OFF >"$work/sdl3.log" 2>&1 || { tail -n 30 "$work/sdl3.log" >&2; fail "SDL3 configure failed"; }
  cmake --build "$work/sdl3-build" >>"$work/sdl3.log" 2>&1 || { tail -n 30 "$work/sdl3.log" >&2; fail "SDL3 build failed"; }
  DESTDIR="$stage" cmake --install "$work/sdl3-build" >>"$work/sdl3.log" 2>&1 || fail "SDL3 install failed"
}

# libchdr's Debian tarball drops the bundled zlib and zstd that its own CMake
# expects, so the library is built from a small CMake file of ours against the
# system zlib and zstd, with the bundled LZMA it still carries.
build_chdr() {
  local work=$1 stage=$2 src here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  src=$(fetch_source "$work" libchdr)
  say "building libchdr from $(basename "$src")"
  cmake -S "$here/chdr" -B "$work/chdr-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCHDR_SOURCE_DIR="$src" -DCMAKE_INSTALL_PREFIX="$DEPS_PREFIX" >"$work/chdr.log" 2>&1 \
    || { tail -n 30 "$work/chdr.log" >&2; fail "libchdr configure failed"; }
  cmake --build "$work/chdr-build" >>"$work/chdr.log" 2>&1 || { tail -n 30 "$work/chdr.log" >&2; fail "libchdr build failed"; }
  DESTDIR="$stage" cmake --install "$work/chdr-build" >>"$work/chdr.log" 2>&1 || fail "libchdr install failed"
}

# Builds what is missing into a staging copy of the prefix, then swaps it in,
# so the prefix is always either the old one or a complete new one.
build_from_source() {
  local need_sdl3=0 need_chdr=0
  have_sdl3 || need_sdl3=1
  have_chdr || need_chdr=1
  if [ $need_sdl3 = 0 ] && [ $need_chdr = 0 ]; then
    say "SDL3 and libchdr already in $DEPS_PREFIX"
    return
  fi
  local parent work stage
  parent=$(dirname "$DEPS_PREFIX")
  as_root mkdir -p "$parent"
  work=$(mktemp -d)
  stage="$work/stage"
  trap 'rm -rf "$work"' EXIT
  [ -d "$DEPS_PREFIX" ] && { mkdir -p "$stage$(dirname "$DEPS_PREFIX")"; cp -a "$DEPS_PREFIX" "$stage$DEPS_PREFIX"; }
  [ $need_sdl3 = 1 ] && build_sdl3 "$work" "$stage"
  [ $need_chdr = 1 ] && build_chdr "$work" "$stage"
  local old="$DEPS_PREFIX.old.$$"
  [ -d "$DEPS_PREFIX" ] && as_root mv "$DEPS_PREFIX" "$old"
  as_root mv "$stage$DEPS_PREFIX" "$DEPS_PREFIX"
  as_root rm -rf "$old"
  rm -rf "$work"
  trap - EXIT
  say "installed into $DEPS_PREFIX"
}

install_packages
build_from_source
command -v mipsel-linux-gnu-gcc >/dev/null || fail "mipsel-linux-gnu-gcc missing after install"
say "ready (dependencies in $DEPS_PREFIX)"
