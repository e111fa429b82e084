#!/usr/bin/env bash
# Cross-builds the Windows launcher with mingw-w64: BUILD_DIR/OrvDownloader.exe, one static
# executable that needs no DLL besides Windows' own.
# Usage: scripts/build-windows.sh ARCH BUILD_DIR [CMAKE_ARGS...]
#   ARCH       i686 (32-bit, PE32) or x86_64 (64-bit, PE32+)
#   CMAKE_ARGS passed to CMake unchanged, e.g. -DORV_MANIFEST_URL=... or -DORV_BUILD_TESTS=ON
# FLTK, libcurl (Schannel, HTTP and HTTPS only) and jsoncpp are compiled as static libraries from
# the source archives in ORV_THIRD_PARTY_DIR (default: ../shared/third_party beside the project),
# each checked against SHA256SUMS there. The built libraries are cached outside the build folder,
# in ${XDG_CACHE_HOME:-$HOME/.cache}/orv-windows-deps/<ARCH>-<digest of the archives>, so later
# builds (and other build folders) reuse them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 2 ]; then
  echo "usage: $0 i686|x86_64 BUILD_DIR [CMAKE_ARGS...]" >&2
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
third_party=${ORV_THIRD_PARTY_DIR:-$root/../shared/third_party}
if [ ! -f "$third_party/SHA256SUMS" ]; then
  echo "no source archives in $third_party: set ORV_THIRD_PARTY_DIR (see README, \"Windows\")" >&2
  exit 1
fi
third_party=$(cd "$third_party" && pwd)
jobs=${ORV_JOBS:-$(nproc)}

archives=(fltk-1.3.11-source.tar.gz curl-8.19.0.tar.gz jsoncpp-1.9.6.tar.gz)
# Every archive must be listed in SHA256SUMS and match its digest.
for a in "${archives[@]}"; do
  if ! grep -q " [ *]\?$a\$" "$third_party/SHA256SUMS"; then
    echo "$a is not listed in $third_party/SHA256SUMS" >&2
    exit 1
  fi
done
(cd "$third_party" && grep -E " [ *]?($(IFS='|'; echo "${archives[*]}"))\$" SHA256SUMS |
  sha256sum --check --quiet --strict -) || { echo "third-party archives failed their SHA-256 check" >&2; exit 1; }

# The cache key covers the archives' digests, the architecture and the recipe below; change
# recipe whenever the library options change.
recipe=1
key=$( (cd "$third_party" && sha256sum "${archives[@]}"; echo "$arch recipe $recipe") |
  sha256sum | cut -c1-16)
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/orv-windows-deps
prefix=$cache_root/$arch-$key

build_deps() {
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

if [ ! -f "$prefix/lib/libfltk.a" ] || [ ! -f "$prefix/lib/libcurl.a" ] ||
   [ ! -f "$prefix/lib/libjsoncpp.a" ]; then
  start=$(date +%s)
  build_deps
  echo "-- $arch libraries built in $(( $(date +%s) - start )) s into $prefix"
else
  echo "-- $arch libraries from the cache: $prefix"
fi

cmake -S "$root" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DORV_WINDOWS_DEPS="$prefix" -DORV_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build "$build_dir" -j "$jobs"
test -f "$build_dir/OrvDownloader.exe"
