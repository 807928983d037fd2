#!/usr/bin/env bash
# Cross-builds the libraries the Windows program links statically (libcurl
# with Schannel, libzip, GoogleTest) from Debian's sources, once, into a cache
# folder outside the repository named after their versions. Prints the folder.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# Source packages need a deb-src entry with the same suites as the deb lines.
if ! apt-cache showsrc curl 2>/dev/null | grep -q '^Package: curl'; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $sudo tee /etc/apt/sources.list.d/korvane-src.sources >/dev/null
  else
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      $sudo tee /etc/apt/sources.list.d/korvane-src.list >/dev/null
  fi
  $sudo apt-get update -qq >&2
fi

curl_version=$(apt-cache showsrc curl | awk '/^Version:/{print $2}' | sort -V | tail -1)
zip_version=$(apt-cache showsrc libzip | awk '/^Version:/{print $2}' | sort -V | tail -1)
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
gcc_version=$(x86_64-w64-mingw32-g++-posix -dumpversion)
cache="${KORVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/korvane-pro}"
prefix="$cache/mingw-gcc$gcc_version-curl$curl_version-libzip$zip_version-gtest$gtest_version"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work="$cache/src"
rm -rf "$work" "$prefix"
mkdir -p "$work"
cd "$work"
apt-get source -qq "curl=$curl_version" "libzip=$zip_version" >&2 2>/dev/null ||
  apt-get source -qq curl libzip >&2

toolchain="$here/cmake/mingw-w64-x86_64.cmake"
zlib=(-DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a)
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release
        -DBUILD_SHARED_LIBS=OFF)

cmake -S curl-*/ -B curl-build "${common[@]}" "${zlib[@]}" \
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
  -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
  -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
  -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_UNICODE=ON -DENABLE_THREADED_RESOLVER=ON >&2
cmake --build curl-build >&2
cmake --install curl-build >&2

cmake -S libzip-*/ -B zip-build "${common[@]}" "${zlib[@]}" \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF >&2
cmake --build zip-build >&2
cmake --install zip-build >&2

cmake -S /usr/src/googletest -B gtest-build "${common[@]}" -DBUILD_GMOCK=OFF >&2
cmake --build gtest-build >&2
cmake --install gtest-build >&2

rm -rf "$work"
touch "$prefix/.complete"
echo "$prefix"
