#!/usr/bin/env bash
# Cross-builds the Windows launcher with mingw-w64: BUILD_DIR/OrvDownloader.exe, one static
# executable that needs no DLL besides Windows' own.
# Usage: scripts/build-windows.sh ARCH BUILD_DIR [CMAKE_ARGS...]
#        scripts/build-windows.sh ARCH --libraries
#   ARCH       i686 (32-bit, PE32) or x86_64 (64-bit, PE32+)
#   CMAKE_ARGS passed to CMake unchanged, e.g. -DORV_MANIFEST_URL=... or -DORV_BUILD_TESTS=ON
#   --libraries  only fills the cache below (the libraries and cpp-httplib) and builds nothing of
#                the project: the test command does this in the background, ahead of its
#                Windows legs.
# FLTK, libcurl (Schannel, HTTP and HTTPS only) and jsoncpp are compiled as static libraries from
# the source archives in ORV_THIRD_PARTY_DIR (default: ../shared/third_party beside the project),
# each checked against the digest pinned in cmake/windows-deps.sha256. The built libraries are
# cached outside the build folder, in ${XDG_CACHE_HOME:-$HOME/.cache}/orv-windows-deps/
# <ARCH>-<digest of the pins>, so later builds (and other build folders) reuse them.
# libsodium is pinned in cmake/windows-sodium.sha256 and cached on its own, in
# <ARCH>-sodium-<digest of its pin>, so that adding or changing it leaves the other three cached.
# With ORV_SIGN_PKCS12 set (a PKCS#12 certificate; its password in ORV_SIGN_PASSWORD, an optional
# time-stamp server in ORV_SIGN_TIMESTAMP_URL), OrvDownloader.exe is signed with Authenticode
# afterwards by scripts/sign-windows.sh.
# With -DORV_BUILD_TESTS=ON, cpp-httplib (one header, for the tests' HTTP server) is pinned in
# cmake/windows-httplib.sha256 and unpacked once into httplib-<digest of its pin>, for every ARCH.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 2 ]; then
  echo "usage: $0 i686|x86_64 BUILD_DIR|--libraries [CMAKE_ARGS...]" >&2
  exit 2
fi
arch=$1 build_dir=$2
shift 2
case "$arch" in
  i686|x86_64) ;;
  *) echo "ARCH must be i686 or x86_64, not '$arch'" >&2; exit 2 ;;
esac
triple=$arch-w64-mingw32
toolchain=$root/cmake/mingw-$arch.cmake
jobs=${ORV_JOBS:-$(nproc)}

# The archives and their SHA-256 digests are pinned in the project; the cache key covers the
# pins, the architecture and the recipe below (change recipe whenever the library options change),
# so a cached build needs no archives at all.
pins=$root/cmake/windows-deps.sha256
archives=()
while read -r _ name; do archives+=("$name"); done <"$pins"
recipe=1
key=$( (cat "$pins"; echo "$arch recipe $recipe") | sha256sum | cut -c1-16)

# Where the archives are: ORV_THIRD_PARTY_DIR, else shared/third_party beside the project or
# beside one of its parent folders.
find_third_party() {
  if [ -n "${ORV_THIRD_PARTY_DIR:-}" ]; then
    echo "$ORV_THIRD_PARTY_DIR"
    return
  fi
  local dir=$root
  while [ "$dir" != / ]; do
    dir=$(dirname "$dir")
    if [ -f "$dir/shared/third_party/${archives[0]}" ]; then
      echo "$dir/shared/third_party"
      return
    fi
  done
  echo "$root/../shared/third_party"
}

# Every archive named in the pin file (default: the three libraries') must be there and match its
# pinned digest.
check_archives() {
  local pin_file=${1:-$pins}
  third_party=$(find_third_party)
  if [ ! -d "$third_party" ]; then
    echo "no source archives in $third_party: set ORV_THIRD_PARTY_DIR (see README, \"Windows\")" >&2
    return 1
  fi
  third_party=$(cd "$third_party" && pwd)
  (cd "$third_party" && sha256sum --check --quiet --strict "$pin_file") ||
    { echo "third-party archives in $third_party failed their SHA-256 check" >&2; return 1; }
}

cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/orv-windows-deps
prefix=$cache_root/$arch-$key

# libsodium: its own pin, recipe and cache folder (change sodium_recipe when its options change).
sodium_pins=$root/cmake/windows-sodium.sha256
sodium_archive=$(awk '{ print $2; exit }' "$sodium_pins")
sodium_recipe=1
sodium_key=$( (cat "$sodium_pins"; echo "$arch sodium recipe $sodium_recipe") | sha256sum |
  cut -c1-16)
sodium_prefix=$cache_root/$arch-sodium-$sodium_key

build_deps() {
  check_archives || exit 1
  local work
  work=$(mktemp -d "${TMPDIR:-/tmp}/orv-windows-deps.XXXXXX")
  trap 'rm -rf "$work"' RETURN
  local stage=$work/prefix
  local common=(-G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
                -DCMAKE_INSTALL_PREFIX="$stage" -DBUILD_SHARED_LIBS=OFF)
  for a in "${archives[@]}"; do tar -xzf "$third_party/$a" -C "$work"; done

  echo "-- building jsoncpp for $arch"
  cmake -S "$work/jsoncpp-1.9.6" -B "$work/build-jsoncpp" "${common[@]}" \
    -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_TESTS=OFF \
    -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF >/dev/null
  cmake --build "$work/build-jsoncpp" -j "$jobs" >/dev/null
  cmake --install "$work/build-jsoncpp" >/dev/null

  echo "-- building libcurl for $arch"
  cmake -S "$work/curl-8.19.0" -B "$work/build-curl" "${common[@]}" \
    -DBUILD_STATIC_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_LIBCURL_DOCS=OFF -DBUILD_MISC_DOCS=OFF -DENABLE_CURL_MANUAL=OFF \
    -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF \
    -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_DISABLE_LDAP=ON -DENABLE_UNICODE=OFF >/dev/null
  cmake --build "$work/build-curl" -j "$jobs" >/dev/null
  cmake --install "$work/build-curl" >/dev/null

  echo "-- building FLTK for $arch"
  cmake -S "$work/fltk-1.3.11" -B "$work/build-fltk" "${common[@]}" \
    -DOPTION_USE_SYSTEM_ZLIB=OFF -DOPTION_USE_SYSTEM_LIBPNG=OFF -DOPTION_USE_SYSTEM_LIBJPEG=OFF \
    -DOPTION_USE_GL=OFF -DOPTION_BUILD_SHARED_LIBS=OFF -DFLTK_BUILD_TEST=OFF \
    -DFLTK_BUILD_EXAMPLES=OFF -DOPTION_BUILD_HTML_DOCUMENTATION=OFF \
    -DOPTION_BUILD_PDF_DOCUMENTATION=OFF >/dev/null
  cmake --build "$work/build-fltk" -j "$jobs" --target fltk fltk_images fltk_png fltk_z fltk_jpeg >/dev/null
  mkdir -p "$stage/include/FL" "$stage/lib"
  cp "$work"/fltk-1.3.11/FL/*.H "$work"/fltk-1.3.11/FL/*.h "$stage/include/FL/"
  cp "$work"/build-fltk/FL/*.h "$stage/include/FL/" 2>/dev/null || true
  cp "$work"/build-fltk/lib/*.a "$stage/lib/"

  mkdir -p "$cache_root"
  rm -rf "$prefix.tmp"
  mv "$stage" "$prefix.tmp"
  mv "$prefix.tmp" "$prefix"
}

# The whole library (not --enable-minimal): Ed25519 and BLAKE2b are in both, but the full build
# costs seconds once per cache and keeps every function the Linux build has.
build_sodium() {
  check_archives "$sodium_pins" || exit 1
  local work
  work=$(mktemp -d "${TMPDIR:-/tmp}/orv-windows-sodium.XXXXXX")
  trap 'rm -rf "$work"' RETURN
  tar -xzf "$third_party/$sodium_archive" -C "$work"
  local source=$work/${sodium_archive%.tar.gz}
  echo "-- building libsodium for $arch"
  # Its configure and compiler warnings go to a log, shown only when the build fails.
  if ! (cd "$source" &&
    ./configure --host="$triple" CC="$triple-gcc-posix" --prefix="$work/prefix" \
      --disable-shared --enable-static --disable-dependency-tracking &&
    make -j "$jobs" && make install) >"$work/sodium.log" 2>&1; then
    tail -n 40 "$work/sodium.log" >&2
    echo "libsodium failed to build for $arch" >&2
    exit 1
  fi
  mkdir -p "$cache_root"
  rm -rf "$sodium_prefix.tmp"
  mv "$work/prefix" "$sodium_prefix.tmp"
  mv "$sodium_prefix.tmp" "$sodium_prefix"
}

# cpp-httplib: one header that only the tests include; nothing to compile ahead.
httplib_pins=$root/cmake/windows-httplib.sha256
httplib_archive=$(awk '{ print $2; exit }' "$httplib_pins")
httplib_key=$( (cat "$httplib_pins"; echo "httplib recipe 1") | sha256sum | cut -c1-16)
httplib_prefix=$cache_root/httplib-$httplib_key

unpack_httplib() {
  check_archives "$httplib_pins" || exit 1
  local work
  work=$(mktemp -d "${TMPDIR:-/tmp}/orv-windows-httplib.XXXXXX")
  trap 'rm -rf "$work"' RETURN
  local name=${httplib_archive%.tar.gz}
  tar -xzf "$third_party/$httplib_archive" -C "$work" "$name/httplib.h" "$name/LICENSE"
  mkdir -p "$work/prefix/include" "$cache_root"
  cp "$work/$name/httplib.h" "$work/$name/LICENSE" "$work/prefix/include/"
  rm -rf "$httplib_prefix.tmp"
  mv "$work/prefix" "$httplib_prefix.tmp"
  mv "$httplib_prefix.tmp" "$httplib_prefix"
}

# One filler of the cache at a time: a build that finds another one filling it (the test
# command's background fill) waits for it, then takes what it left.
mkdir -p "$cache_root"
exec 9>"$cache_root/.lock"
flock 9

if [ ! -f "$prefix/lib/libfltk.a" ] || [ ! -f "$prefix/lib/libcurl.a" ] ||
   [ ! -f "$prefix/lib/libjsoncpp.a" ]; then
  start=$(date +%s)
  build_deps
  echo "-- $arch libraries built in $(( $(date +%s) - start )) s into $prefix"
else
  echo "-- $arch libraries from the cache: $prefix"
fi

if [ ! -f "$sodium_prefix/lib/libsodium.a" ]; then
  start=$(date +%s)
  build_sodium
  echo "-- $arch libsodium built in $(( $(date +%s) - start )) s into $sodium_prefix"
else
  echo "-- $arch libsodium from the cache: $sodium_prefix"
fi

httplib_args=()
case " $build_dir $* " in
  *" --libraries "* | *" -DORV_BUILD_TESTS=ON "*)
    if [ ! -f "$httplib_prefix/include/httplib.h" ]; then
      unpack_httplib
      echo "-- cpp-httplib unpacked into $httplib_prefix"
    else
      echo "-- cpp-httplib from the cache: $httplib_prefix"
    fi
    httplib_args=(-DORV_WINDOWS_HTTPLIB="$httplib_prefix")
    ;;
esac

flock -u 9
[ "$build_dir" = --libraries ] && exit 0

cmake -S "$root" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DORV_WINDOWS_DEPS="$prefix" -DORV_WINDOWS_SODIUM="$sodium_prefix" \
  "${httplib_args[@]}" -DORV_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build "$build_dir" -j "$jobs"
test -f "$build_dir/OrvDownloader.exe"
# Given a certificate, the program is signed (again, on every build, so that it never keeps an
# older certificate's signature).
if [ -n "${ORV_SIGN_PKCS12:-}" ]; then
  bash "$root/scripts/sign-windows.sh" "$build_dir/OrvDownloader.exe"
fi
