#!/usr/bin/env bash
# Installs every Debian package the launcher, its tests, benchmarks and the sample server need.
# Idempotent; safe to run on every build.
set -euo pipefail
pkgs=(
  build-essential cmake pkg-config git
  libfltk1.3-dev libcurl4-openssl-dev libjsoncpp-dev
  libx11-dev libxext-dev libfontconfig-dev libpng-dev zlib1g-dev
  googletest libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev libsodium-dev
  # The signature format's reference tool, and the download manager the throughput benchmark
  # compares with.
  minisign aria2
  clang libclang-rt-14-dev
  xvfb xdotool x11-utils x11-apps imagemagick fonts-wqy-zenhei locales
  # xrdb: the high-DPI window test sets the X resource Xft.dpi on its private server.
  x11-xserver-utils
  nginx-light curl openssl procps time
  # The Windows build and its tests: mingw-w64 (posix threads), wine64 (never wine32:i386,
  # whose loader would take over /usr/bin/wine on a kernel that runs no 32-bit code).
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686
  binutils-mingw-w64-x86-64 wine64
  # Writes the Windows build's delay-load import libraries and checks the programs' delay imports.
  python3
  # Signs the Windows programs (Authenticode) and verifies the signatures.
  osslsigncode
  # The 32-bit program runs in a virtual machine whose kernel runs 32-bit code (scripts/vm/): its
  # image is made with debootstrap and booted with qemu, without KVM.
  debootstrap qemu-system-x86 qemu-utils e2fsprogs
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The GBK locale exercises real code-page conversions; the English, Traditional Chinese and Hindi
# ones give wine the code pages 1252, 950 and 65001 (UTF-8). Generate each once. localedef exits 1
# when it only warned and still wrote the locale, so what counts is that the locale is there
# afterwards; a locale that is missing stops the script.
orv_make_locale() {
  local name=$1 listed=$2 charmap=$3 rc=0
  locale -a 2>/dev/null | grep -qix "$listed" && return 0
  localedef -c -i "${name%%.*}" -f "$charmap" "$name" || rc=$?
  if ! locale -a 2>/dev/null | grep -qix "$listed"; then
    echo "install-deps: the locale $name could not be generated (localedef exit code $rc)" >&2
    exit 1
  fi
}
orv_make_locale zh_CN.GBK zh_CN.gbk GBK
orv_make_locale zh_CN.UTF-8 zh_CN.utf8 UTF-8
orv_make_locale en_US.UTF-8 en_US.utf8 UTF-8
orv_make_locale zh_TW.UTF-8 zh_TW.utf8 UTF-8
orv_make_locale hi_IN.UTF-8 hi_IN.utf8 UTF-8
