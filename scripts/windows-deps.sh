#!/usr/bin/env bash
# Cross-builds the libraries the Windows program links statically (libcurl
# with Schannel, libzip, GoogleTest) from Debian's sources, once, into a cache
# folder outside the repository named after their versions. Prints the folder.
# Runs at once share the cache: one builds while the others wait for its lock.
# A folder appears only complete (built aside, then renamed into place), and
# holds exactly the versions it is named after, or the script fails.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

cache="${KORVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/korvane-pro}"
mkdir -p "$cache"
exec 9>"$cache/.windows-deps.lock"
if ! flock -n 9; then
  echo "windows-deps.sh: another run is building in $cache; waiting for it" >&2
  flock 9
fi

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
for v in "$curl_version" "$zip_version" "$gtest_version" "$gcc_version"; do
  [ -n "$v" ] || { echo "windows-deps.sh: cannot tell the versions of curl, libzip, googletest and mingw-w64" >&2; exit 1; }
done
prefix="$cache/mingw-gcc$gcc_version-curl$curl_version-libzip$zip_version-gtest$gtest_version"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# The upstream version, as dpkg-source names the unpacked folder.
upstream() { local v=${1#*:}; echo "${v%-*}"; }

work=$(mktemp -d "$cache/.build-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
if ! apt-get source -qq "curl=$curl_version" "libzip=$zip_version" >&2; then
  echo "windows-deps.sh: apt-get source cannot fetch curl $curl_version and libzip $zip_version;" \
       "nothing else is built in their place" >&2
  exit 1
fi
curl_src="$work/curl-$(upstream "$curl_version")" zip_src="$work/libzip-$(upstream "$zip_version")"
for src in "$curl_src" "$zip_src"; do
  [ -d "$src" ] || { echo "windows-deps.sh: no $src after apt-get source" >&2; exit 1; }
done
[ -f /usr/src/googletest/CMakeLists.txt ] || { echo "windows-deps.sh: no /usr/src/googletest" >&2; exit 1; }

# Installed under $stage with the final prefix written into the libraries'
# CMake and pkg-config files, then renamed into place.
stage="$work/stage"
toolchain="$here/cmake/mingw-w64-x86_64.cmake"
zlib=(-DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a)
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release
        -DBUILD_SHARED_LIBS=OFF)

cmake -S "$curl_src" -B curl-build "${common[@]}" "${zlib[@]}" \
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
  -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
  -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
  -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_UNICODE=ON -DENABLE_THREADED_RESOLVER=ON >&2
cmake --build curl-build >&2
DESTDIR="$stage" cmake --install curl-build >&2

cmake -S "$zip_src" -B zip-build "${common[@]}" "${zlib[@]}" \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF >&2
cmake --build zip-build >&2
DESTDIR="$stage" cmake --install zip-build >&2

cmake -S /usr/src/googletest -B gtest-build "${common[@]}" -DBUILD_GMOCK=OFF >&2
cmake --build gtest-build >&2
DESTDIR="$stage" cmake --install gtest-build >&2

touch "$stage$prefix/.complete"
# A folder without .complete is what a run before these locks left half-built.
rm -rf "$prefix"
mv "$stage$prefix" "$prefix"
echo "$prefix"
