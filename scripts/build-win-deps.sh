#!/usr/bin/env bash
# Cross-builds the Windows x64 dependencies of the plugin — OpenSSL 3 and
# libcurl, static, for mingw-w64 — from the Debian source packages of the
# versions the Linux build uses, into a cache folder keyed by those versions.
# A second run with the same versions reuses the cache and builds nothing.
# The sources come through apt with a private source list derived from the
# system's own (its "deb" entries read as "deb-src"); nothing is installed.
# OpenSSL is built without pinning its module: the plugin DLL it is linked
# into must be unloadable (FreeLibrary saves the settings).
# Usage: build-win-deps.sh            prints the cache folder on its last line
# Env:   ARCAVEL_WIN_DEPS_CACHE       the cache root (default ~/.cache/arcavel-win-deps)
set -euo pipefail

host=x86_64-w64-mingw32
root=${ARCAVEL_WIN_DEPS_CACHE:-$HOME/.cache/arcavel-win-deps}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)
# Changes with the way the libraries are built (part of the cache key).
recipe=2

# The cache answers first, by the versions installed here, without asking
# the network.
installed_key="r${recipe}-for-openssl-$(dpkg-query -W -f='${Version}' libssl-dev)_curl-$(dpkg-query -W -f='${Version}' libcurl4-openssl-dev)"
installed_key=${installed_key//[^A-Za-z0-9._+-]/_}
if [[ -f "$root/$installed_key/.complete" ]]; then
  prefix=$(cd "$root/$installed_key" && pwd -P)
  echo "Windows dependencies cached: $prefix"
  echo "$prefix"
  exit 0
fi

# A private apt configuration that knows the system's archives as sources.
mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
for f in /etc/apt/sources.list.d/*.sources; do
  [[ -e "$f" ]] || continue
  sed 's/^Types:.*/Types: deb-src/' "$f" > "$work/apt/sources.list.d/$(basename "$f")"
done
if [[ -f /etc/apt/sources.list ]]; then
  sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list > "$work/apt/sources.list.d/system.list"
fi
apt_private=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/apt/sources.list.d"
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=root")
apt-get "${apt_private[@]}" update -qq

# Fetches the source of package into folder: the version the Linux build
# uses when the archive still has it, else the one a fresh installation
# would get now, else the newest there is (an archive keeps only the newest
# of each suite, and a mirror may lack a suite's sources). Prints the version.
fetch_source() { # source-package binary-package folder
  local installed candidate version
  installed=$(dpkg-query -W -f='${Version}' "$2")
  candidate=$(apt-cache policy "$2" | sed -n 's/^ *Candidate: //p')
  mkdir -p "$3"
  for version in "$installed" "$candidate" \
      $(apt-cache "${apt_private[@]}" showsrc "$1" | sed -n 's/^Version: //p' | sort -Vr); do
    if (cd "$3" && apt-get "${apt_private[@]}" source -qq "$1=$version" > "$3/fetch.log" 2>&1); then
      [[ "$version" == "$installed" ]] || echo "note: the source of $1 $installed is not in the archive: building $version" >&2
      echo "$version"
      return 0
    fi
  done
  echo "cannot fetch the source of $1" >&2
  cat "$3/fetch.log" >&2
  return 1
}

start=$(date +%s)
openssl_version=$(fetch_source openssl libssl-dev "$work/openssl")
curl_version=$(fetch_source curl libcurl4-openssl-dev "$work/curl")
openssl_src=$(find "$work/openssl" -mindepth 1 -maxdepth 1 -type d -name 'openssl-*' | head -1)
curl_src=$(find "$work/curl" -mindepth 1 -maxdepth 1 -type d -name 'curl-*' | head -1)
key="r${recipe}-openssl-${openssl_version}_curl-${curl_version}"
key=${key//[^A-Za-z0-9._+-]/_}
prefix=$root/$key
if [[ ! -f "$prefix/.complete" ]]; then
mkdir -p "$prefix.partial"
echo "building OpenSSL for $host"
(cd "$openssl_src" && ./Configure mingw64 no-shared no-tests no-module no-pinshared \
  --cross-compile-prefix="$host-" --prefix="$prefix.partial" --libdir=lib > "$work/openssl.log" 2>&1 &&
  make -j"$jobs" build_libs >> "$work/openssl.log" 2>&1 && make install_dev >> "$work/openssl.log" 2>&1) || {
  tail -40 "$work/openssl.log" >&2
  exit 1
}

echo "building libcurl for $host"
(cd "$curl_src" && ./configure --host="$host" --prefix="$prefix.partial" --disable-shared --enable-static \
  --with-openssl="$prefix.partial" --with-ca-fallback --without-libpsl --without-zlib --without-brotli \
  --without-zstd --without-nghttp2 --without-libidn2 --without-librtmp --without-libssh2 --disable-ldap \
  --disable-ldaps --disable-rtsp --disable-dict --disable-telnet --disable-tftp --disable-pop3 --disable-imap \
  --disable-smb --disable-smtp --disable-gopher --disable-mqtt --disable-ftp --disable-file --disable-manual \
  --disable-docs CPPFLAGS="-I$prefix.partial/include" LDFLAGS="-L$prefix.partial/lib" \
  LIBS="-lws2_32 -lcrypt32 -lbcrypt" > "$work/curl.log" 2>&1 &&
  make -j"$jobs" -C lib >> "$work/curl.log" 2>&1 && make -C lib install >> "$work/curl.log" 2>&1 &&
  make -C include install >> "$work/curl.log" 2>&1) || {
  tail -40 "$work/curl.log" >&2
  exit 1
}

rm -rf "$prefix"
mv "$prefix.partial" "$prefix"
printf 'openssl %s\ncurl %s\nbuilt in %d s\n' "$openssl_version" "$curl_version" "$(( $(date +%s) - start ))" \
  > "$prefix/.complete"
fi
ln -sfn "$key" "$root/$installed_key"
echo "Windows dependencies built in $(( $(date +%s) - start )) s: $prefix"
echo "$prefix"
